// libFuzzer target for the tag reader. Built only with clang (see CMakeLists.txt):
//   build-clang/fuzz_track_meta -dict=tests/fuzz/track_meta.dict -max_len=65536 corpus/
// The reader is compiled into this unit with Qt's assertions on, so an index past the
// end of a QByteArray stops the run even where it would stay inside the allocation.
#undef QT_NO_DEBUG
#include "../../src/library/track_meta.cpp"

#include <QBuffer>

#include <cstddef>
#include <cstdint>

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
