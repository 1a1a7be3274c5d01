// The Debian package as a user's package manager meets it: unpacked with dpkg-deb
// into a scratch folder, its files, control fields and AppStream metadata checked
// against the source tree. Building the package is scripts/package's work, not the
// test command's; without a package of this version the tests are skipped.
#include "app_identity.h"
#include "fixtures.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

// Both values are compiled in, so the tests compare against the tree and the ID the build used.
const fs::path kSource = SORVANE_SOURCE_DIR;
const std::string kAppId = SORVANE_APP_ID;

// Wraps a path in single quotes for the shell commands built below.
std::string quoted(const fs::path& p)
{
    return "'" + p.string() + "'";
}

// Standard output of a shell command; status -1 when it did not exit normally.
std::string run(const std::string& cmd, int* status = nullptr)
{
    // When popen fails, the result is empty and *status is left as the caller set it.
    std::string out;
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe)
        return out;
    std::array<char, 4096> buf;
    size_t n;
    // The whole output is read before pclose, so a command writing more than a pipe buffer does
    // not block.
    while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0)
        out.append(buf.data(), n);
    // pclose returns the wait status, which is decoded to the exit code or to -1 if the process
    // was killed by a signal.
    const int st = pclose(pipe);
    if (status)
        *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return out;
}

// A missing or unreadable file gives an empty string, which several tests treat as absent.
std::string readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class PackageContents : public ::testing::Test {
protected:
    // This runs once per suite. It unpacks into a fresh scratch folder after deleting the previous
    // one, so files left from an earlier package cannot be found.
    static void SetUpTestSuite()
    {
        deb_ = kSource / "build-package" / ("sorvane_" + AppIdentity::kVersion.toStdString() + "_amd64.deb");
        // Returning here leaves unpacked_ false, but SetUp skips on the same check before it
        // asserts on it.
        if (!fs::exists(deb_))
            return;
        root_ = fs::path(fx::pathFor("package_unpacked"));
        fs::remove_all(root_);
        fs::create_directories(root_);
        int status = -1;
        run("dpkg-deb -x " + quoted(deb_) + " " + quoted(root_) + " 2>&1", &status);
        // Only a zero exit from dpkg-deb counts, and its stderr goes to the discarded output.
        unpacked_ = status == 0;
    }

    void SetUp() override
    {
        // The skip comes before the assertion, so a missing package skips every test instead of
        // failing them.
        if (!fs::exists(deb_))
            GTEST_SKIP() << "no package at " << deb_ << " (scripts/package builds it)";
        ASSERT_TRUE(unpacked_) << "dpkg-deb -x failed on " << deb_;
    }

    static QString control(const char* name)
    {
        // dpkg-deb -f prints one field's value, and trimming drops its trailing newline.
        return QString::fromStdString(run("dpkg-deb -f " + quoted(deb_) + " " + name)).trimmed();
    }

    // These are shared by every test in the suite and set only in SetUpTestSuite.
    static fs::path deb_;
    static fs::path root_;
    static bool unpacked_;
};

fs::path PackageContents::deb_;
fs::path PackageContents::root_;
bool PackageContents::unpacked_ = false;

// Names of the packages in a Depends field, alternatives included.
QSet<QString> packageNames(const QString& depends)
{
    // For example, "libc6 (>= 2.34), libfoo1 | libbar2" gives {libc6, libfoo1, libbar2}. Each part
    // keeps its first word, which drops version constraints.
    QSet<QString> names;
    for (const QString& part : depends.split(QRegularExpression(QStringLiteral("[,|]")), Qt::SkipEmptyParts)) {
        const QString name = part.trimmed().section(QLatin1Char(' '), 0, 0);
        if (!name.isEmpty())
            names.insert(name);
    }
    return names;
}

// The list value of one key of the desktop entry (";"-separated).
QSet<QString> desktopList(const QString& entry, const QString& key)
{
    // The multiline option anchors ^ at each line. For example, "Categories=AudioVideo;Audio;"
    // gives {AudioVideo, Audio}, and a missing key gives an empty set.
    const QRegularExpression re(QStringLiteral("^%1=(.*)$").arg(key), QRegularExpression::MultilineOption);
    const QStringList items = re.match(entry).captured(1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    return QSet<QString>(items.begin(), items.end());
}

TEST_F(PackageContents, ControlFieldsCarryTheVersionBothLanguagesAndOnlyRuntimeDependencies)
{
    EXPECT_EQ(control("Package"), QStringLiteral("sorvane"));
    EXPECT_EQ(control("Version"), AppIdentity::kVersion);
    EXPECT_EQ(control("Architecture"), QStringLiteral("amd64"));
    EXPECT_FALSE(control("Maintainer").isEmpty());
    EXPECT_TRUE(control("Homepage").startsWith(QStringLiteral("https://")));
    // Free software (it links Rubber Band, which is GPL): the main archive's section.
    EXPECT_EQ(control("Section"), QStringLiteral("sound"));
    const std::string copyright = readFile(root_ / "usr/share/doc/sorvane/copyright");
    EXPECT_NE(copyright.find("License: GPL-3.0-or-later\n"), std::string::npos) << copyright;
    EXPECT_NE(copyright.find("/usr/share/common-licenses/GPL-3"), std::string::npos) << copyright;
    const QString description = control("Description");
    EXPECT_TRUE(description.contains(QStringLiteral("music practice player")));
    EXPECT_TRUE(description.contains(QStringLiteral("音乐练习播放器")));
    EXPECT_TRUE(description.contains(QStringLiteral("A/B 段循环")));

    const QSet<QString> depends = packageNames(control("Depends"));
    // Every library the program loads is named by the package that ships it on this system.
    const fs::path program = root_ / "usr/lib/sorvane/sorvane";
    // readelf -d lists the NEEDED entries, and sed keeps only the name inside the brackets.
    const QStringList needed =
        QString::fromStdString(run("readelf -d " + quoted(program) + " | sed -n 's/.*Shared library: \\[\\(.*\\)\\]/\\1/p'"))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // A floor on the count catches a readelf or sed pipeline that silently found nothing.
    ASSERT_GE(needed.size(), 8) << "readelf found too few libraries";
    for (const QString& soname : needed) {
        SCOPED_TRACE(soname.toStdString());
        const std::string path =
            run("ldconfig -p | awk '$1 == \"" + soname.toStdString() + "\" && /x86-64/ { print $NF; exit }'");
        ASSERT_FALSE(path.empty());
        // dpkg knows the library by the path its package ships, /usr/lib or /lib.
        std::string lib = QString::fromStdString(path).trimmed().toStdString();
        // For example, "/usr/lib/x86_64-linux-gnu/libz.so.1" becomes
        // "/lib/x86_64-linux-gnu/libz.so.1". dpkg -S then tries the /usr form first and the bare
        // form second.
        if (lib.rfind("/usr/", 0) == 0)
            lib = lib.substr(4);
        // dpkg -S prints "package: path", so the text before the first colon is the owning
        // package.
        const QString owner = QString::fromStdString(run("(dpkg -S /usr" + lib + " || dpkg -S " + lib
                                                         + ") 2>/dev/null | head -1 | cut -d: -f1"))
                                  .trimmed();
        ASSERT_FALSE(owner.isEmpty());
        EXPECT_TRUE(depends.contains(owner)) << owner.toStdString() << " missing from " << control("Depends").toStdString();
    }
    // The window needs the platform plugins, which no library lookup finds.
    EXPECT_TRUE(depends.contains(QStringLiteral("qt6-qpa-plugins")));
    // Development and test-only packages must not appear among the runtime dependencies.
    for (const QString& name : depends) {
        EXPECT_FALSE(name.endsWith(QStringLiteral("-dev"))) << name.toStdString();
        EXPECT_FALSE(name.contains(QStringLiteral("gtest")) || name.contains(QStringLiteral("benchmark")))
            << name.toStdString();
    }
}

TEST_F(PackageContents, InstallsTheProgramLicencesEntryIconsAndMetadataUnderUsrOnly)
{
    // Every path the package holds, and which of them the source tree accounts for.
    std::map<std::string, fs::path> expected; // path in the package -> source file (empty: generated)
    for (const auto& e : fs::directory_iterator(kSource / "licenses"))
        expected["usr/lib/sorvane/licenses/" + e.path().filename().string()] = e.path();
    // Icons are mirrored file for file, keeping their path below hicolor.
    for (const auto& e : fs::recursive_directory_iterator(kSource / "resources/icons/hicolor"))
        if (e.is_regular_file())
            expected["usr/share/icons/hicolor/" + e.path().lexically_relative(kSource / "resources/icons/hicolor").string()] =
                e.path();
    expected["usr/share/applications/sorvane.desktop"] = kSource / "resources/desktop/sorvane.desktop";
    expected["usr/share/lintian/overrides/sorvane"] = kSource / "resources/debian/lintian-overrides";
    for (const char* generated : {"usr/lib/sorvane/sorvane", "usr/bin/sorvane", "usr/share/doc/sorvane/copyright",
                                  "usr/share/doc/sorvane/changelog.gz", "usr/share/man/man1/sorvane.1.gz"})
        expected[generated] = fs::path();
    expected["usr/share/metainfo/" + kAppId + ".metainfo.xml"] = fs::path();

    std::set<std::string> found;
    // is_directory follows links, so the is_symlink test keeps links in the set even when they
    // point at directories.
    for (const auto& e : fs::recursive_directory_iterator(root_))
        if (!e.is_directory() || e.is_symlink())
            found.insert(e.path().lexically_relative(root_).string());
    for (const auto& [path, source] : expected) {
        SCOPED_TRACE(path);
        // Each expected path must be present, and any file copied from the tree must match it byte
        // for byte.
        ASSERT_TRUE(found.count(path)) << "missing from the package";
        if (!source.empty()) {
            EXPECT_EQ(readFile(root_ / path), readFile(source)) << "differs from " << source;
        }
    }
    // The check also runs in reverse, so any extra file in the package fails.
    for (const std::string& path : found)
        EXPECT_TRUE(expected.count(path)) << path << " is in the package but not expected";

    // The command is a relative link to the program, which is a stripped executable.
    const fs::path bin = root_ / "usr/bin/sorvane";
    ASSERT_TRUE(fs::is_symlink(bin));
    // A relative target keeps the link valid wherever the tree is unpacked.
    EXPECT_EQ(fs::read_symlink(bin), fs::path("../lib/sorvane/sorvane"));
    const fs::path program = root_ / "usr/lib/sorvane/sorvane";
    EXPECT_NE(fs::status(program).permissions() & fs::perms::others_exec, fs::perms::none);
    const std::string kind = run("file -b " + quoted(program));
    EXPECT_NE(kind.find("ELF 64-bit"), std::string::npos) << kind;
    EXPECT_NE(kind.find(", stripped"), std::string::npos) << kind;
    for (const char* gz : {"usr/share/doc/sorvane/changelog.gz", "usr/share/man/man1/sorvane.1.gz"})
        EXPECT_EQ(readFile(root_ / gz).substr(0, 2), std::string("\x1f\x8b")) << gz << " is not gzip";

    // Every member belongs to root, whoever built the package.
    const std::string listing = run("dpkg-deb -c " + quoted(deb_));
    std::istringstream lines(listing);
    std::string line;
    int members = 0;
    while (std::getline(lines, line)) {
        ++members;
        // dpkg-deb -c prints tar-style lines with owner/group, so every member must show
        // root/root.
        EXPECT_NE(line.find(" root/root "), std::string::npos) << line;
    }
    // The listing also has directory members, so it must be longer than the expected file count.
    EXPECT_GT(members, int(expected.size()));
}

// Reads the metadata the way a software centre does: by element and language.
struct Metainfo {
    // Single-valued fields hold the text of the last matching element read.
    QString id, launchable, license, ratingType;
    QHash<QString, QString> name, summary;  // language ("" = English) -> text
    QSet<QString> descriptionLangs, categories, mediatypes;
    QStringList screenshots;
    QList<QSize> screenshotSizes;
    QString releaseVersion, releaseDate;
};

// The stack holds the open container elements. A size of 1 means a direct child of the root
// component. Leaf elements are read whole and never pushed, so each end element seen pops a
// container.
Metainfo readMetainfo(const fs::path& file)
{
    Metainfo m;
    QFile f(QString::fromStdString(file.string()));
    // An unopenable file returns an empty Metainfo, which the caller's checks then reject.
    if (!f.open(QIODevice::ReadOnly))
        return m;
    QXmlStreamReader xml(&f);
    QStringList stack; // open elements
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isEndElement()) {
            stack.removeLast();
            continue;
        }
        if (!xml.isStartElement())
            continue;
        const QString tag = xml.name().toString();
        const QString parent = stack.isEmpty() ? QString() : stack.last();
        const auto attr = [&](const char* name) { return xml.attributes().value(QLatin1String(name)).toString(); };
        // Elements without xml:lang give "", which is how English entries are keyed.
        const QString lang = attr("xml:lang");
        if (tag == QLatin1String("content_rating"))
            m.ratingType = attr("type");
        if (tag == QLatin1String("release")) {
            m.releaseVersion = attr("version");
            m.releaseDate = attr("date");
        }
        if (tag == QLatin1String("image"))
            m.screenshotSizes.append(QSize(attr("width").toInt(), attr("height").toInt()));
        // Only paragraphs directly under a top-level description count, with the stack holding
        // [component, description].
        if (tag == QLatin1String("p") && parent == QLatin1String("description") && stack.size() == 2)
            m.descriptionLangs.insert(lang);

        // Leaf elements: their text is read here, which also consumes their end.
        QString* single = nullptr;
        QSet<QString>* set = nullptr;
        QHash<QString, QString>* byLang = nullptr;
        if (stack.size() == 1 && tag == QLatin1String("id"))
            single = &m.id;
        else if (stack.size() == 1 && tag == QLatin1String("launchable"))
            single = &m.launchable;
        else if (stack.size() == 1 && tag == QLatin1String("project_license"))
            single = &m.license;
        else if (stack.size() == 1 && tag == QLatin1String("name"))
            byLang = &m.name;
        else if (stack.size() == 1 && tag == QLatin1String("summary"))
            byLang = &m.summary;
        else if (tag == QLatin1String("category"))
            set = &m.categories;
        else if (tag == QLatin1String("mediatype"))
            set = &m.mediatypes;
        // Reading the text also consumes the image's end element, so it must not be pushed.
        if (tag == QLatin1String("image")) {
            m.screenshots.append(xml.readElementText().trimmed());
            continue;
        }
        // A container is pushed so that its matching end element pops it.
        if (!single && !set && !byLang) {
            stack.append(tag);
            continue;
        }
        // readElementText consumes the end element, which is why leaves skip the stack.
        const QString text = xml.readElementText().trimmed();
        if (single)
            *single = text;
        else if (set)
            set->insert(text);
        else
            (*byLang)[lang] = text;
    }
    // A parse error means the fields above may be incomplete.
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return m;
}

// Width and height from a PNG's header.
QSize pngSize(const std::string& bytes)
{
    // Anything too short or not a PNG gives an invalid QSize, which cannot equal a stated size.
    if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0)
        return {};
    const auto be32 = [&](size_t at) {
        return int((unsigned char)bytes[at] << 24 | (unsigned char)bytes[at + 1] << 16
                   | (unsigned char)bytes[at + 2] << 8 | (unsigned char)bytes[at + 3]);
    };
    // The IHDR chunk follows the 8-byte signature, its length and its type, so width sits at
    // offset 16 and height at 20, both big-endian.
    return QSize(be32(16), be32(20));
}

TEST_F(PackageContents, MetainfoDescribesTheProgramInBothLanguagesWithTheEntrysTypesAndScreenshots)
{
    const Metainfo m = readMetainfo(root_ / ("usr/share/metainfo/" + kAppId + ".metainfo.xml"));
    EXPECT_EQ(m.id.toStdString(), kAppId);
    // The desktop entry it launches is the one in the package, and they agree.
    ASSERT_EQ(m.launchable, QStringLiteral("sorvane.desktop"));
    const QString entry = QString::fromStdString(readFile(root_ / "usr/share/applications" / m.launchable.toStdString()));
    ASSERT_FALSE(entry.isEmpty());
    // The metadata's media types and categories must match the desktop entry's lists exactly.
    EXPECT_EQ(m.mediatypes, desktopList(entry, QStringLiteral("MimeType")));
    EXPECT_EQ(m.categories, desktopList(entry, QStringLiteral("Categories")));
    EXPECT_EQ(m.name.value(QStringLiteral("zh-CN")), QStringLiteral("Sorvane播放器"));
    // The empty language is English and must be present alongside zh-CN.
    for (const QString& lang : {QString(), QStringLiteral("zh-CN")}) {
        SCOPED_TRACE(lang.toStdString());
        EXPECT_FALSE(m.name.value(lang).isEmpty());
        EXPECT_FALSE(m.summary.value(lang).isEmpty());
        EXPECT_TRUE(m.descriptionLangs.contains(lang));
    }
    EXPECT_EQ(m.license, QStringLiteral("GPL-3.0-or-later"));
    EXPECT_EQ(m.ratingType, QStringLiteral("oars-1.1"));
    EXPECT_EQ(m.releaseVersion, AppIdentity::kVersion);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$")).match(m.releaseDate).hasMatch())
        << m.releaseDate.toStdString();

    // Two screenshots, each published from resources/screenshots with the size it states.
    ASSERT_EQ(m.screenshots.size(), 2);
    ASSERT_EQ(m.screenshotSizes.size(), 2);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(m.screenshots[i].toStdString());
        EXPECT_TRUE(m.screenshots[i].startsWith(QStringLiteral("https://")));
        // The committed file is named by the URL's last path segment, so "…/main.png" maps to
        // resources/screenshots/main.png.
        const fs::path committed = kSource / "resources/screenshots" / m.screenshots[i].section(u'/', -1).toStdString();
        const std::string png = readFile(committed);
        ASSERT_FALSE(png.empty()) << committed;
        EXPECT_EQ(pngSize(png), m.screenshotSizes[i]);
        EXPECT_LT(png.size(), 200u * 1024u) << "committed screenshots stay small";
    }
}

TEST_F(PackageContents, PackagedProgramAnswersVersionWithoutADisplay)
{
    int status = -1;
    // The display variables are removed so the command fails if --version needs a windowing
    // platform.
    const std::string out = run("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + quoted(root_ / "usr/bin/sorvane")
                                    + " --version 2>&1",
                                &status);
    EXPECT_EQ(status, 0) << out;
    // The output must be exactly one line with no extra diagnostics, since stderr is captured too.
    EXPECT_EQ(out, "sorvane " + AppIdentity::kVersion.toStdString() + "\n");
}

} // namespace
