/*
 * Applies the section edits to a plain list, either rebuilding it (sanitized, insert) or patching
 * entries in place (splitAt, moveEdge, rename). fits is the shared test for length and bounds. The
 * lookups scan linearly and rely on the list being sorted by start.
 */
#include "library/song_sections.h"

#include <algorithm>
#include <limits>

namespace SongSections {

namespace {

bool byStart(const SongSection& a, const SongSection& b)
{
    // Ties on start are ordered by end, so stable_sort and upper_bound agree on where an entry
    // belongs.
    return a.startMs != b.startMs ? a.startMs < b.startMs : a.endMs < b.endMs;
}

bool fits(const SongSection& s, qint64 durationMs)
{
    // A durationMs of 0 or less skips the upper bound; insert passes 0 to test only the start and
    // the length.
    return s.startMs >= 0 && s.endMs - s.startMs >= kMinSectionMs && (durationMs <= 0 || s.endMs <= durationMs);
}

} // namespace

QList<SongSection> sanitized(QList<SongSection> sections, qint64 durationMs)
{
    std::stable_sort(sections.begin(), sections.end(), byStart);
    QList<SongSection> out;
    out.reserve(sections.size());
    for (SongSection s : sections) {
        s.name = s.name.trimmed();
        if (durationMs > 0)
            s.endMs = std::min(s.endMs, durationMs);
        if (!out.isEmpty())
            s.startMs = std::max(s.startMs, out.last().endMs);
        if (s.startMs >= 0 && s.endMs > s.startMs)
            out.append(s);
    }
    return out;
}

QString displayName(const QList<SongSection>& sections, int i)
{
    if (i < 0 || i >= sections.size())
        return {};
    const QString& name = sections.at(i).name;
    return name.isEmpty() ? QStringLiteral("段落 %1").arg(i + 1) : name;
}

int insert(QList<SongSection>& sections, SongSection section, qint64 durationMs)
{
    section.name = section.name.trimmed();
    if (durationMs > 0)
        section.endMs = std::min(section.endMs, durationMs);
    if (!fits(section, durationMs))
        return -1;
    QList<SongSection> out;
    for (const SongSection& s : sections) {
        // Sections that do not touch the new range are kept. One that overlaps it keeps only its
        // parts outside the range, and each part shorter than kMinSectionMs is dropped.
        if (s.endMs <= section.startMs || s.startMs >= section.endMs) {
            out.append(s);
            continue;
        }
        SongSection before{s.name, s.startMs, section.startMs};
        SongSection after{s.name, section.endMs, s.endMs};
        if (fits(before, 0))
            out.append(before);
        if (fits(after, 0))
            out.append(after);
    }
    // Example: an existing [0, 10000) and a new [3000, 5000) leave [0, 3000) and [5000, 10000),
    // and upper_bound places the new section at index 1, between them.
    const auto at = std::upper_bound(out.begin(), out.end(), section, byStart);
    const int index = int(at - out.begin());
    out.insert(index, section);
    sections = out;
    return index;
}

bool splitAt(QList<SongSection>& sections, qint64 ms, qint64 durationMs)
{
    if (ms < 0 || (durationMs > 0 && ms >= durationMs))
        return false;
    const int i = indexAt(sections, ms);
    if (i >= 0) {
        SongSection& s = sections[i];
        // Each half must keep kMinSectionMs, so [0, 1000) can be split only from 50 to 950.
        if (ms - s.startMs < kMinSectionMs || s.endMs - ms < kMinSectionMs)
            return false;
        const SongSection right{QString(), ms, s.endMs};
        s.endMs = ms;
        sections.insert(i + 1, right);
        return true;
    }
    if (durationMs <= 0)
        return false;
    // In a gap: the gap is filled by two sections meeting at ms.
    qint64 gapStart = 0;
    qint64 gapEnd = durationMs;
    int after = 0;
    for (; after < sections.size() && sections.at(after).startMs <= ms; ++after)
        gapStart = sections.at(after).endMs;
    if (after < sections.size())
        gapEnd = sections.at(after).startMs;
    if (ms - gapStart < kMinSectionMs || gapEnd - ms < kMinSectionMs)
        return false;
    // Both inserts use the same index, the right half first, so the left half ends up before it.
    // Example: duration 10000, one section [2000, 4000) and ms 6000 give [4000, 6000) and [6000,
    // 10000) after it.
    sections.insert(after, SongSection{QString(), ms, gapEnd});
    sections.insert(after, SongSection{QString(), gapStart, ms});
    return true;
}

bool moveEdge(QList<SongSection>& sections, int index, bool endEdge, qint64 ms, qint64 durationMs)
{
    if (index < 0 || index >= sections.size())
        return false;
    SongSection& s = sections[index];
    if (endEdge) {
        qint64 hi = durationMs > 0 ? durationMs : std::numeric_limits<qint64>::max();
        SongSection* next = index + 1 < sections.size() ? &sections[index + 1] : nullptr;
        const bool joined = next && next->startMs == s.endMs;
        if (next)
            hi = joined ? next->endMs - kMinSectionMs : next->startMs;
        const qint64 to = std::clamp(ms, s.startMs + kMinSectionMs, std::max(hi, s.startMs + kMinSectionMs));
        if (to == s.endMs)
            return false;
        s.endMs = to;
        if (joined)
            next->startMs = to;
        return true;
    }
    qint64 lo = 0;
    SongSection* prev = index > 0 ? &sections[index - 1] : nullptr;
    const bool joined = prev && prev->endMs == s.startMs;
    if (prev)
        lo = joined ? prev->startMs + kMinSectionMs : prev->endMs;
    // The lower bound is capped at end - kMinSectionMs so the clamp range never inverts.
    const qint64 to = std::clamp(ms, std::min(lo, s.endMs - kMinSectionMs), s.endMs - kMinSectionMs);
    if (to == s.startMs)
        return false;
    s.startMs = to;
    if (joined)
        prev->endMs = to;
    return true;
}

bool rename(QList<SongSection>& sections, int index, const QString& name)
{
    if (index < 0 || index >= sections.size() || sections.at(index).name == name.trimmed())
        return false;
    sections[index].name = name.trimmed();
    return true;
}

int indexAt(const QList<SongSection>& sections, qint64 ms)
{
    for (int i = 0; i < sections.size(); ++i) {
        if (sections.at(i).startMs <= ms && ms < sections.at(i).endMs)
            return i;
    }
    return -1;
}

int previousIndex(const QList<SongSection>& sections, qint64 ms)
{
    for (int i = int(sections.size()) - 1; i >= 0; --i) {
        // Example: with starts at 0 and 5000, ms 5500 is within the grace of the second, so the
        // first is chosen; at 800 no section qualifies and the fallback picks the first.
        if (sections.at(i).startMs + kPreviousGraceMs <= ms)
            return i;
    }
    return !sections.isEmpty() && sections.first().startMs <= ms ? 0 : -1;
}

int nextIndex(const QList<SongSection>& sections, qint64 ms)
{
    for (int i = 0; i < sections.size(); ++i) {
        if (sections.at(i).startMs > ms)
            return i;
    }
    return -1;
}

} // namespace SongSections
