#pragma once

// What the other parts may ask of the song views' sort order; the views own it
// (header clicks, the stored preference) and nobody else keeps a copy.
class TrackSort {
public:
    virtual int sortColumn() const = 0;
    virtual int sortOrder() const = 0;

protected:
    ~TrackSort() = default;
};
