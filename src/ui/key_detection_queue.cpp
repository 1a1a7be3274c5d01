/*
 * Keeps references to the window's UI parts and the library and exposes the key slots, whose
 * bodies change nothing when called.
 */
#include "ui/key_detection_queue.h"

KeyDetectionQueue::KeyDetectionQueue(const MainWindowUi& ui, Library& library, QObject* parent)
    : QObject(parent), ui_(ui), library_(library)
{
}

void KeyDetectionQueue::onEditOriginalKey()
{
}

void KeyDetectionQueue::onSetTracksKey()
{
}

void KeyDetectionQueue::onKeyDetected(const QString&, const QString&, bool)
{
}

void KeyDetectionQueue::enqueueKeyDetection(const QStringList&, bool)
{
}
