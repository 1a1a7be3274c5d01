/*
 * Builds and reads key ids made of a name from kTonics and a "_major" or "_minor" suffix, and
 * turns them into display text. parseKeyId is the only reader; majorKeyId normalises any valid id
 * to its major form, and the other functions go through it, so an invalid id yields an empty
 * string, "?" or "未知" instead of an error. formatKeyMark assembles "1=" with the key, an optional
 * approximate marker and alternative, the transposed key after an arrow, and semitone or cent
 * suffixes.
 */
#include "key/key_id.h"

namespace {

int wrapTonic(int tonic)
{
    // Wraps negative values too: -1 gives 11 and 25 gives 1.
    return ((tonic % 12) + 12) % 12;
}

const QString kMajorSuffix = QStringLiteral("_major");
const QString kMinorSuffix = QStringLiteral("_minor");
const QString kUnknownKey = QStringLiteral("?");

} // namespace

QString keyIdFromParts(int tonic, bool minor)
{
    return QLatin1String(kTonics[wrapTonic(tonic)]) + (minor ? kMinorSuffix : kMajorSuffix);
}

MusicalKey parseKeyId(const QString& keyId)
{
    MusicalKey key;
    bool minor = false;
    if (keyId.endsWith(kMinorSuffix))
        minor = true;
    else if (!keyId.endsWith(kMajorSuffix))
        return key;
    const QString name = keyId.left(keyId.lastIndexOf(QLatin1Char('_')));
    // Only an exact tonic name is accepted; anything else returns an invalid key.
    for (int t = 0; t < int(kTonics.size()); ++t) {
        if (name == QLatin1String(kTonics[t])) {
            key.tonic = t;
            key.minor = minor;
            key.valid = true;
            return key;
        }
    }
    return key;
}

QString majorKeyId(const QString& keyId)
{
    const MusicalKey key = parseKeyId(keyId);
    if (!key.valid)
        return {};
    // The relative major of a minor key lies three semitones above its tonic.
    return keyIdFromParts(key.minor ? key.tonic + 3 : key.tonic, false);
}

QString keyDisplayName(const QString& keyId)
{
    const MusicalKey key = parseKeyId(majorKeyId(keyId));
    if (!key.valid)
        return QStringLiteral("未知");
    return QLatin1String(kTonics[key.tonic]);
}

QString shiftedKeyId(const QString& keyId, int semitones)
{
    const MusicalKey key = parseKeyId(majorKeyId(keyId));
    if (!key.valid)
        return {};
    // Reduce first so that extreme shifts cannot overflow the sum.
    return keyIdFromParts(key.tonic + semitones % 12, false);
}

QStringList allKeyIds()
{
    QStringList ids;
    ids.reserve(int(kTonics.size()));
    for (int t = 0; t < int(kTonics.size()); ++t)
        ids << keyIdFromParts(t, false);
    return ids;
}

QString pendingOriginalKey(const QString& userKey)
{
    // An unknown or invalid key is stored as "?", which userKeyFromPending turns back into an
    // empty key.
    const QString major = majorKeyId(userKey);
    return major.isEmpty() ? kUnknownKey : major;
}

QString userKeyFromPending(const QString& pending)
{
    if (pending.isEmpty() || pending == kUnknownKey)
        return {};
    return majorKeyId(pending);
}

QString originalKeyLabel(const QString& userKey)
{
    const QString major = majorKeyId(userKey);
    return major.isEmpty() ? kUnknownKey : keyDisplayName(major);
}

QString otherUnsureKey(const QString& keyId, bool uncertain, const QString& alternative)
{
    // The alternative survives only when the result is uncertain and it names a different key
    // after both are normalised to major.
    const QString alt = uncertain ? majorKeyId(alternative) : QString();
    return alt == majorKeyId(keyId) ? QString() : alt;
}

QString estimatedKeyLabel(const QString& keyId, bool uncertain, const QString& alternative)
{
    const QString alt = otherUnsureKey(keyId, uncertain, alternative);
    return QStringLiteral("\u2248") + originalKeyLabel(keyId) +
           (alt.isEmpty() ? QString() : QStringLiteral("/") + keyDisplayName(alt)) +
           (uncertain ? QStringLiteral("?") : QString());
}

QString formatKeyMark(const QString& userKey, int pitchSemiTones, int cents, bool estimate, bool uncertain,
                      const QString& alternative)
{
    // The approximate form is used only for a valid key; an unknown key always shows "?".
    const bool approx = estimate && !majorKeyId(userKey).isEmpty();
    const QString alt = approx ? otherUnsureKey(userKey, uncertain, alternative) : QString();
    QString mark = QStringLiteral("1=%1").arg(approx ? estimatedKeyLabel(userKey, uncertain, alt)
                                                     : originalKeyLabel(userKey));
    if (pitchSemiTones != 0) {
        if (majorKeyId(userKey).isEmpty()) {
            // Without a key only the shift is shown, as " +3k" or " -2k"; the minus sign comes
            // from the number.
            mark += (pitchSemiTones > 0 ? QStringLiteral(" +%1k") : QStringLiteral(" %1k")).arg(pitchSemiTones);
        } else {
            // With a key the transposed key follows an arrow, and any alternative is transposed by
            // the same shift.
            mark += QStringLiteral("  \u2192  %1").arg(keyDisplayName(shiftedKeyId(userKey, pitchSemiTones)));
            if (!alt.isEmpty())
                mark += QStringLiteral("/") + keyDisplayName(shiftedKeyId(alt, pitchSemiTones));
        }
    }
    if (cents != 0)
        mark += (cents > 0 ? QStringLiteral(" +%1c") : QStringLiteral(" %1c")).arg(cents);
    return mark;
}
