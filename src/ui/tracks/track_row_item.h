#pragma once

#include <QIcon>
#include <QString>
#include <QTreeWidgetItem>

class Library;

// One row of the song list. Its texts, icon, tool tips and colours are read
// from the library record when the view asks, so building 20 000 rows stores
// only paths; refresh() repaints the row after its record changed.
class TrackRowItem : public QTreeWidgetItem {
public:
    TrackRowItem(const Library& library, const QString& path, const QIcon& songIcon, const QIcon& favoriteIcon);

    QVariant data(int column, int role) const override;
    const QString& path() const { return path_; }
    // Whether the file is gone, looked up once when first needed (a stat per
    // song would cost the fill more than everything else); forgetMissing() looks again.
    bool missing() const;
    void forgetMissing() { missing_ = -1; }
    void refresh() { emitDataChanged(); }

private:
    const Library& library_;
    QString path_;
    QIcon songIcon_;
    QIcon favoriteIcon_;
    mutable qint8 missing_ = -1; // unknown until asked
};
