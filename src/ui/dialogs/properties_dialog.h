#pragma once

#include <QDialog>
#include <QList>
#include <QPair>
#include <QString>

class Library;

// "属性" of a song or a folder: a form of selectable values and one "确定".
class PropertiesDialog : public QDialog {
    Q_OBJECT
public:
    using Rows = QList<QPair<QString, QString>>;

    PropertiesDialog(const Rows& rows, QWidget* parent = nullptr);

    const Rows& rows() const { return rows_; }

    static Rows trackRows(const Library& library, const QString& path);
    // An empty path stands for a group folder not (yet) on disk.
    static Rows folderRows(const QString& path);

private:
    Rows rows_;
};

// Birth time, else metadata change, else modification, as "yyyy-MM-dd HH:mm"; "—" for none.
QString fileCreatedText(const QString& path);
