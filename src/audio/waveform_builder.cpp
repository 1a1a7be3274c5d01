#include "audio/waveform_builder.h"

#include "sorvane_core.h"

#include <QMetaType>

#include <memory>
#include <string>

WaveformBuilder::WaveformBuilder(QObject* parent)
    : QObject(parent)
{
    // The lists of finished cross threads in queued connections.
    qRegisterMetaType<QList<float>>("QVector<float>");
}

void WaveformBuilder::cancel()
{
    job_.fetch_add(1);
    sorvane_waveform_cancel();
}

void WaveformBuilder::build(const QString& path)
{
    const quint64 job = job_.load();
    auto peaks = std::make_unique<sorvane_waveform>(); // zeroed; 16 KB is too much for some stacks
    const std::wstring wide = path.toStdWString();
    const int result = sorvane_waveform_build_path_w(wide.c_str(), peaks.get());
    if (job_.load() != job)
        return;

    QList<float> mins;
    QList<float> maxs;
    qint64 duration = 0;
    if (result == SORVANE_OK) {
        int bins = peaks->bin_count;
        if (bins < 1 || bins > SORVANE_WAVEFORM_BINS)
            bins = SORVANE_WAVEFORM_BINS;
        mins = QList<float>(peaks->mins, peaks->mins + bins);
        maxs = QList<float>(peaks->maxs, peaks->maxs + bins);
        duration = peaks->duration_ms;
    }
    emit finished(path, mins, maxs, duration);
}
