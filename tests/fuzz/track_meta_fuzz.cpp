// libFuzzer target for the tag reader. Built only with clang (see CMakeLists.txt);
// scripts/fuzz builds it, seeds a corpus with every tag format and runs it for a set time.
// The reader is compiled into this unit with Qt's assertions on, so an index past the
// end of a QByteArray stops the run even where it would stay inside the allocation.
#undef QT_NO_DEBUG
#include "../../src/library/track_meta.cpp"

#include <QBuffer>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Seeks past the end of a buffer warn on every other input; fatal messages still print (and abort).
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtFatalMsg || type == QtCriticalMsg)
            fprintf(stderr, "%s\n", qPrintable(text));
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    const TrackCredits credits = probeTrackCredits(buffer);
    (void)credits.display();
    (void)credits.searchText();
    return 0;
}
