#pragma once

#include <QListWidgetItem>
#include <QString>

class Library;

// One tile. The roles its delegate paints from are read from the library
// record when asked; only the played mark is the tile's own (the bar can be
// cleared on the tile before the record).
class TrackTileItem : public QListWidgetItem {
public:
    TrackTileItem(const Library& library, const QString& path, bool played);

    QVariant data(int role) const override;
    void setData(int role, const QVariant& value) override;
    const QString& path() const { return path_; }
    bool missing() const;
    void forgetMissing() { missing_ = -1; }

private:
    const Library& library_;
    QString path_;
    mutable qint8 missing_ = -1; // unknown until asked
    bool played_ = false;
};
