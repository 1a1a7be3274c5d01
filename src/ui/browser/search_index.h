#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

class Library;

struct SearchIndexRow {
    QString path;
    QDate practiceDay;
    QString haystack; // lower-cased name, native path, key label and credits, one per line
};

// The library search: one pre-lower-cased text per song inside a group
// folder, rebuilt lazily after the library changed. A match is a substring of
// one part; a text never matches across two parts.
class SearchIndex {
public:
    void markDirty() { dirty_ = true; }
    bool isDirty() const { return dirty_; }
    void rebuild(const Library& library, const QStringList& roots);
    // Paths in library order; empty for an empty text. The word "今天" (alone)
    // also lists the songs practised on today.
    QStringList match(const QString& text, const QDate& today = QDate::currentDate()) const;
    const QList<SearchIndexRow>& rows() const { return rows_; }

private:
    QList<SearchIndexRow> rows_;
    bool dirty_ = true;
};
