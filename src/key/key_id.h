#pragma once

#include <QString>
#include <QStringList>

#include <array>

// Key ids: a tonic name from kTonics followed by "_major" or "_minor"
// (e.g. "C_major"). Stored keys are always major ids; only the major tonic
// matters for numbered notation ("1=C"). All functions are pure and thread-safe.

inline constexpr std::array<const char*, 12> kTonics = {
    "C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"};

struct MusicalKey {
    int tonic = 0;      // 0..11, index into kTonics
    bool minor = false;
    bool valid = false;
};

// Any integer tonic wraps into 0..11.
QString keyIdFromParts(int tonic, bool minor);
MusicalKey parseKeyId(const QString& keyId);
// Minor ids become their relative major; empty for anything invalid.
QString majorKeyId(const QString& keyId);
// Tonic name of the major key, or "未知".
QString keyDisplayName(const QString& keyId);
// Major id the given semitones above (below when negative); empty when invalid.
QString shiftedKeyId(const QString& keyId, int semitones);
QStringList allKeyIds();

// "?" stands for a song without a chosen key in the original-key dialog.
QString pendingOriginalKey(const QString& userKey);
QString userKeyFromPending(const QString& pending);
QString originalKeyLabel(const QString& userKey);
// The other major key id an unsure estimate names: empty unless uncertain and
// alternative is a valid key other than keyId's.
QString otherUnsureKey(const QString& keyId, bool uncertain, const QString& alternative);
// A detected key nobody confirmed: "≈D"; "≈D?" when the detector was unsure,
// "≈D/A?" when it named the other key it may be.
QString estimatedKeyLabel(const QString& keyId, bool uncertain = false, const QString& alternative = {});
// Header mark: "1=C", "1=C  →  D +30c", "1=? +2k", "1=≈D  →  E" (estimate set),
// "1=≈D?" (an unsure estimate), "1=≈D/A?  →  E/B" (unsure between two), ...
QString formatKeyMark(const QString& userKey, int pitchSemiTones, int cents, bool estimate = false,
                      bool uncertain = false, const QString& alternative = {});
