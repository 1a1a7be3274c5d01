// Label files: what other audio editors write comes in to the millisecond,
// and a file that is not one is refused whole with the line that is wrong.
#include "library/label_file.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using List = QList<SongSection>;
constexpr qint64 kSong = 200000;

} // namespace

TEST(LabelFile, RoundTripKeepsEveryEdgeAndName)
{
    // The sections include a gap, an empty name and non-ASCII names, all of which must survive a
    // write and a read.
    const List sections{{QStringLiteral("前奏"), 0, 12345},
                        {QStringLiteral("主歌 1"), 12345, 45001},
                        {QString(), 45001, 61999},
                        {QStringLiteral("Solo — ギター"), 100007, 199999}};
    const QByteArray text = LabelFile::format(sections);
    // format writes seconds with six decimals, separated by tabs, one section per line.
    EXPECT_TRUE(text.startsWith("0.000000\t12.345000\t前奏\n"));
    QTemporaryDir dir;
    // A non-ASCII file name checks that the path passes through write and read intact.
    const QString path = dir.filePath(QStringLiteral("标签.txt"));
    QString error;
    ASSERT_TRUE(LabelFile::write(path, sections, &error)) << error.toStdString();
    List back;
    ASSERT_TRUE(LabelFile::read(path, kSong, &back, &error)) << error.toStdString();
    ASSERT_EQ(back.size(), sections.size());
    for (int i = 0; i < back.size(); ++i) {
        // Times pass through seconds with six decimals, so they may come back up to 1 ms off.
        EXPECT_LE(std::abs(back[i].startMs - sections[i].startMs), 1);
        EXPECT_LE(std::abs(back[i].endMs - sections[i].endMs), 1);
        EXPECT_EQ(back[i].name, sections[i].name);
    }
}

TEST(LabelFile, ReadsWhatOtherEditorsWrite)
{
    const struct {
        const char* what;
        QByteArray text;
        List expected;
    } cases[] = {
        {"six decimals, unsorted, CRLF, a BOM",
         "\xEF\xBB\xBF" "10.500000\t20.250000\tchorus\r\n1.0\t2.0004\tintro\r\n", {{"intro", 1000, 2000}, {"chorus", 10500, 20250}}},
        {"frequency lines and blank lines skipped, a label with tabs kept",
         "1.5\t3\tverse\tone\n\\\t100.000000\t2000.000000\n\n", {{"verse\tone", 1500, 3000}}},
        {"no label, few decimals, rounding", "0\t0.0996\n", {{"", 0, 100}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        List out;
        QString error;
        ASSERT_TRUE(LabelFile::parse(c.text, kSong, &out, &error)) << error.toStdString();
        EXPECT_EQ(out, c.expected);
    }
}

TEST(LabelFile, MalformedFilesAreRefusedWithTheLine)
{
    const struct {
        const char* what;
        QByteArray text;
        const char* error;
    } cases[] = {
        {"bad number", "1.0\t2.0\tok\n1,5\t3.0\tbad\n", "第 2 行：开始时间“1,5”不是秒数"},
        {"bad end", "1.0\tabc\tx\n", "第 1 行：结束时间“abc”不是秒数"},
        {"negative", "-1.0\t2.0\tx\n", "第 1 行：开始时间“-1.0”不是秒数"},
        {"end before start", "\n5.0\t4.0\tx\n", "第 2 行：结束时间不在开始时间之后"},
        {"a point label", "5.0\t5.0\tx\n", "第 1 行：结束时间不在开始时间之后"},
        {"beyond the song", "1\t2\ta\n190\t200.5\tb\n", "第 2 行：超出了歌曲的长度（200.000000 秒）"},
        {"spaces for separators", "1.0 2.0 verse\n", "第 1 行：应为“开始<制表符>结束<制表符>名称”，没有找到制表符"},
        {"commas for separators", "1.0,2.0,verse\n", "第 1 行：应为“开始<制表符>结束<制表符>名称”，没有找到制表符"},
        {"overlap", "1\t5\ta\n4\t8\tb\n", "第 2 行：与第 1 行的段落重叠"},
        {"empty", "", "文件里没有段落"},
        {"only blank lines", "\n \r\n", "文件里没有段落"},
        {"not UTF-8", "1\t2\t\xff\xfe\n", "第 1 行：不是 UTF-8 文本"},
        {"too short", "1\t1.01\tx\n", "第 1 行：段落太短（不到 50 毫秒）"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // out is prefilled so the test can check that a refused file leaves it unchanged.
        List out{{"kept", 0, 1000}};
        QString error;
        // Line numbers count blank lines (the leading blank line makes the bad line number 2). A
        // zero-length section is refused, and a 10 ms one falls under the 50 ms minimum.
        EXPECT_FALSE(LabelFile::parse(c.text, kSong, &out, &error));
        EXPECT_EQ(error, QString::fromUtf8(c.error));
        EXPECT_EQ(out, (List{{"kept", 0, 1000}})) << "a refused file changes nothing";
    }
}

TEST(LabelFile, LargeFilesAreRefusedBeforeTheyAreRead)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("junk.txt"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Ten 1 MiB blocks of random bytes make a 10 MiB file, which the size check refuses before
        // reading, naming 10 MB in the message.
        QByteArray junk(1 << 20, 'x');
        for (qsizetype i = 0; i < junk.size(); ++i)
            junk[i] = char(std::rand() % 256);
        for (int i = 0; i < 10; ++i)
            f.write(junk);
    }
    List out;
    QString error;
    EXPECT_FALSE(LabelFile::read(path, kSong, &out, &error));
    EXPECT_EQ(error, QStringLiteral("文件太大（10 MB），不是标签文件"));
    EXPECT_TRUE(out.isEmpty());
    // A text too large handed over directly is refused the same way.
    EXPECT_FALSE(LabelFile::parse(QByteArray(LabelFile::kMaxBytes + 1, '1'), kSong, &out, &error));
    // A missing file fails with a message that starts with the read error prefix.
    EXPECT_FALSE(LabelFile::read(dir.filePath(QStringLiteral("missing.txt")), kSong, &out, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("无法读取文件")));
}
