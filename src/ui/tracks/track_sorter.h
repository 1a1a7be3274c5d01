#pragma once

#include <QList>
#include <QStringList>

class Library;

// Orders songs for the views and the queue: by the column's key (name, key
// label, duration in numeric order, credits), locale-aware, and by the path
// when the keys are equal, so every sort of the same songs gives one order.
// order 0 is ascending, anything else descending; columns outside 0..3 sort
// by name.
QStringList sortTrackPaths(const QStringList& paths, const Library& library, int column, int order);

// Places paths (none of them in sorted) into sorted, which is in the order
// sortTrackPaths gives for column and order, each where a full sort would put
// it. Returns the rows they got, ascending.
QList<int> insertSortedTrackPaths(QStringList& sorted, const QStringList& paths, const Library& library, int column,
                                  int order);
