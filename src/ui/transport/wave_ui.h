#pragma once

class QFrame;
class QLabel;
class QWidget;

// The waveform card's widgets, built by buildMainWindowTree; the transport drives them.
struct WaveUi {
    QFrame* waveCard = nullptr;
    QLabel* titleLabel = nullptr;
    QLabel* subtitleLabel = nullptr;
    QWidget* waveformView = nullptr;
};
