/*
 * Wraps a reference to the library's list of shared record pointers so callers can index and
 * iterate plain const LibraryTrack values. Only the list's address is stored, so each call reads
 * the list as it is at that moment and nothing is copied. The nested iterator wraps the list's own
 * iterator, dereferences twice to reach the record, and forwards every arithmetic and comparison
 * step, so standard random-access algorithms accept the view.
 */
#pragma once

#include "library/library_track.h"

#include <QList>

#include <iterator>
#include <memory>

// Read-only view of the library's records, which are kept behind shared
// pointers so a snapshot for the writer or a changed record costs pointers,
// not whole records. Indexing and iterating yield the records themselves.
// Valid until the library next changes.
class LibraryTracksView {
public:
    using List = QList<std::shared_ptr<const LibraryTrack>>;

    // A random-access iterator over records: each step moves the underlying pointer iterator, and
    // dereferencing goes through the shared pointer to the record it owns.
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = LibraryTrack;
        using difference_type = qsizetype;
        using pointer = const LibraryTrack*;
        using reference = const LibraryTrack&;

        const_iterator() = default;
        explicit const_iterator(List::const_iterator it) : it_(it) {}
        reference operator*() const { return **it_; }
        pointer operator->() const { return it_->get(); }
        // it_[n] yields the n-th shared pointer, and the leading * reaches its record.
        reference operator[](difference_type n) const { return *it_[n]; }
        const_iterator& operator++() { ++it_; return *this; }
        const_iterator operator++(int) { auto c = *this; ++it_; return c; }
        const_iterator& operator--() { --it_; return *this; }
        const_iterator operator--(int) { auto c = *this; --it_; return c; }
        const_iterator& operator+=(difference_type n) { it_ += n; return *this; }
        const_iterator& operator-=(difference_type n) { it_ -= n; return *this; }
        friend const_iterator operator+(const_iterator a, difference_type n) { return a += n; }
        friend const_iterator operator+(difference_type n, const_iterator a) { return a += n; }
        friend const_iterator operator-(const_iterator a, difference_type n) { return a -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) { return a.it_ - b.it_; }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.it_ == b.it_; }
        friend bool operator<(const const_iterator& a, const const_iterator& b) { return a.it_ < b.it_; }
        friend bool operator>(const const_iterator& a, const const_iterator& b) { return b.it_ < a.it_; }
        friend bool operator<=(const const_iterator& a, const const_iterator& b) { return !(b.it_ < a.it_); }
        friend bool operator>=(const const_iterator& a, const const_iterator& b) { return !(a.it_ < b.it_); }

    private:
        List::const_iterator it_;
    };
    using iterator = const_iterator;

    // Keeps the address of list, not a copy, so the list must outlive the view; a temporary passed
    // here would leave it dangling.
    explicit LibraryTracksView(const List& list) : list_(&list) {}

    qsizetype size() const { return list_->size(); }
    qsizetype count() const { return list_->size(); }
    bool isEmpty() const { return list_->isEmpty(); }
    bool empty() const { return list_->isEmpty(); }
    // Dereferences the stored pointer; the record is shared with the owner's list and with any
    // snapshot holding the same pointer.
    const LibraryTrack& at(qsizetype i) const { return *list_->at(i); }
    const LibraryTrack& operator[](qsizetype i) const { return *list_->at(i); }
    const LibraryTrack& first() const { return *list_->first(); }
    const LibraryTrack& last() const { return *list_->last(); }
    const_iterator begin() const { return const_iterator(list_->cbegin()); }
    const_iterator end() const { return const_iterator(list_->cend()); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    // The shared pointers themselves, for a snapshot that outlives changes.
    const List& pointers() const { return *list_; }

private:
    // Points at the owner's list, so a change the owner makes is seen by every later call.
    const List* list_;
};
