/*
 * Gives Chinese labels for the toolkit's standard dialog buttons through a QTranslator. translate
 * accepts only two button contexts and passes the text to standardButtonTextFor. That function
 * returns empty for every language but Chinese and otherwise picks the simplified or traditional
 * column from a fixed table. An empty result lets the toolkit show its own text.
 */
#include "main/platform_button_translator.h"

#include <cstring>

namespace {

struct ButtonText {
    // Up to two English spellings, with and without the & mnemonic; an unused slot is nullptr.
    const char* sources[2];
    const char* simplified;
    const char* traditional;
};

const ButtonText kButtonTexts[] = {
    {{"OK", nullptr}, "确定", "確定"},
    {{"Cancel", nullptr}, "取消", "取消"},
    {{"Yes", "&Yes"}, "是", "是"},
    {{"No", "&No"}, "否", "否"},
    {{"Close", nullptr}, "关闭", "關閉"},
    {{"Apply", nullptr}, "应用", "套用"},
    {{"Save", nullptr}, "保存", "儲存"},
    {{"Save All", nullptr}, "全部保存", "全部儲存"},
    {{"Open", nullptr}, "打开", "開啟"},
    {{"Discard", nullptr}, "丢弃", "捨棄"},
    {{"Abort", nullptr}, "中止", "中止"},
    {{"Retry", nullptr}, "重试", "重試"},
    {{"Ignore", nullptr}, "忽略", "忽略"},
    {{"Help", nullptr}, "帮助", "說明"},
    {{"Reset", nullptr}, "重置", "重設"},
    {{"Restore Defaults", nullptr}, "恢复默认", "恢復預設"},
    {{"Yes to &All", "Yes to All"}, "全部是", "全部是"},
    {{"N&o to All", "No to All"}, "全部否", "全部否"},
};

} // namespace

bool isTraditionalChinese(const QLocale& locale)
{
    const QLocale::Territory t = locale.territory();
    // A traditional Han script, or the Hong Kong, Macao or Taiwan territory, selects the
    // traditional column.
    return locale.script() == QLocale::TraditionalHanScript || t == QLocale::HongKong || t == QLocale::Macao ||
           t == QLocale::Taiwan;
}

QString chineseStandardButtonText(const QString& source, bool traditional)
{
    // Linear search of the table; the first entry listing the text wins.
    for (const ButtonText& entry : kButtonTexts) {
        for (const char* s : entry.sources) {
            if (s && source == QLatin1String(s))
                return QString::fromUtf8(traditional ? entry.traditional : entry.simplified);
        }
    }
    return QString();
}

QString standardButtonTextFor(const char* source, const QLocale& locale)
{
    // A null or empty source, or a non-Chinese language, yields an empty string.
    if (!source || !*source || locale.language() != QLocale::Chinese)
        return QString();
    return chineseStandardButtonText(QString::fromUtf8(source), isTraditionalChinese(locale));
}

PlatformButtonTranslator::PlatformButtonTranslator(QObject* parent, const QLocale& locale)
    : QTranslator(parent), locale_(locale)
{
}

QString PlatformButtonTranslator::translate(const char* context, const char* sourceText, const char*, int) const
{
    if (!context || !sourceText)
        return QString();
    // Texts from every other context get an empty answer, which leaves them to other translators
    // or the source text.
    if (std::strcmp(context, "QPlatformTheme") != 0 && std::strcmp(context, "QDialogButtonBox") != 0)
        return QString();
    return standardButtonTextFor(sourceText, locale_);
}
