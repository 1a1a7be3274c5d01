/*
 * Builds and shows the help dialogs, each modal on the stack and parented to the given window. The
 * texts come from fixed strings, the application name and version, and licence files read from a
 * directory fixed at construction.
 */
#include "ui/dialogs/help_dialogs.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const QString kAuthor = QStringLiteral("Sorvane 开发组");
const QString kContact = QStringLiteral("sorvane@sorvane.example");
const QString kWebsite = QStringLiteral("https://sorvane.example");
} // namespace

// The window is also the QObject parent, so this object is destroyed with it.
HelpDialogs::HelpDialogs(QWidget* window, const QString& licensesDir)
    : QObject(window), window_(window), licensesDir_(licensesDir)
{
    if (licensesDir_.isEmpty())
        licensesDir_ = QCoreApplication::applicationDirPath() + QStringLiteral("/licenses");
}

QString HelpDialogs::shortcutsText()
{
    // One shortcut per line, joined with newlines for a plain-text message box.
    return QStringList{QStringLiteral("空格  播放/暂停"), QStringLiteral("Delete  从分组文件夹删除"),
                       QStringLiteral("Ctrl+F  搜索全库"), QStringLiteral("[ / ]  设置或取消 A / B 点"),
                       QStringLiteral("M  在播放位置分段"), QStringLiteral(", / .  上一段落 / 下一段落"),
                       QStringLiteral("1–9  循环第 1–9 个段落"),
                       QStringLiteral("单击波形右上角 1= 可设置原调")}
        .join(QLatin1Char('\n'));
}

QString HelpDialogs::aboutText() const
{
    // Name, version and the fixed author fields are HTML-escaped because the box shows rich text;
    // the site string fills %5 twice, as link target and as visible text.
    return QStringLiteral("<p><b>%1</b></p><p>版本 %2</p><p>作者：%3<br>联系：%4<br>"
                          "网址：<a href=\"%5\">%5</a></p>"
                          "<p>自由软件，以 GNU 通用公共许可证第 3 版或更高版本发布（GPL-3.0-or-later），"
                          "不附带任何担保。详见“帮助 → 开源许可证”。</p>")
        .arg(QCoreApplication::applicationName().toHtmlEscaped(),
             QCoreApplication::applicationVersion().toHtmlEscaped(), kAuthor.toHtmlEscaped(),
             kContact.toHtmlEscaped(), kWebsite);
}

QString HelpDialogs::licenseText(const QString& fileName) const
{
    QFile file(licensesDir_ + QLatin1Char('/') + fileName);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("无法读取该文档。");
    // The whole file is read at once and decoded as UTF-8.
    return QString::fromUtf8(file.readAll());
}

void HelpDialogs::onShortcuts()
{
    QMessageBox box(QMessageBox::Information, QStringLiteral("快捷键"), shortcutsText(), QMessageBox::Ok, window_);
    box.exec();
}

void HelpDialogs::onAbout()
{
    QMessageBox box(window_);
    box.setWindowTitle(QStringLiteral("关于") + QCoreApplication::applicationName());
    box.setTextFormat(Qt::RichText);
    box.setText(aboutText());
    QPixmap image(QStringLiteral(":/icons/about.png"));
    // Without the resource image the box shows no icon; otherwise the image is scaled to fit 96 by
    // 96, keeping its proportions.
    if (!image.isNull())
        box.setIconPixmap(image.scaled(96, 96, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    box.exec();
}

void HelpDialogs::showLicenseDocument(const QString& title, const QString& fileName)
{
    QDialog dialog(window_);
    dialog.setWindowTitle(title);
    dialog.resize(560, 480);
    // The layout, editor and button box are owned by the dialog and go with it when exec returns.
    auto* layout = new QVBoxLayout(&dialog);
    auto* text = new QPlainTextEdit(licenseText(fileName));
    text->setReadOnly(true);
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    layout->addWidget(buttons);
    dialog.exec();
}
