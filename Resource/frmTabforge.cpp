/*
 * Lays out the window and serves as the host of the builds its two buttons start. A click runs a
 * slot, which picks file names and a table for build; BuildTable then calls back into the window
 * for messages, failures and pending events, and both kinds of text go out through showMessage_.
 * Because doEvents can deliver another click, the slots may be entered again before the first
 * build returns, and two builds of the same kind then share one table.
 */
#include "frmTabforge.h"

#include <ui/focus_frame.h>
#include <ui/twips.h>

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <cerrno>

namespace {

const QString programTitle = QStringLiteral("Tabforge");

// The system's reason for a failure: the common ones in Chinese, any other
// as the system gives it.
QString reasonText(std::error_code error) {
    // The errno constants below only match values of the generic category, which the file and
    // stream calls use for their errors.
    if (error.category() == std::generic_category()) {
        switch (error.value()) {
            case ENOENT: return QStringLiteral("文件或目录不存在");
            case EACCES: return QStringLiteral("没有访问权限");
            case EPERM: return QStringLiteral("不允许这个操作");
            case ENOTDIR: return QStringLiteral("路径中的某一部分不是目录");
            case EISDIR: return QStringLiteral("这是一个目录，不是文件");
            case ENOSPC: return QStringLiteral("磁盘空间不足");
            case EDQUOT: return QStringLiteral("超出了磁盘配额");
            case EFBIG: return QStringLiteral("文件太大");
            case EROFS: return QStringLiteral("文件系统是只读的");
            case EIO: return QStringLiteral("输入/输出错误");
            case ENAMETOOLONG: return QStringLiteral("文件名太长");
            case ELOOP: return QStringLiteral("符号链接的层数太多");
            // The limits of the process and of the whole system share one text.
            case EMFILE:
            case ENFILE: return QStringLiteral("打开的文件太多");
            case EBUSY: return QStringLiteral("文件或设备正忙");
            default: break;
        }
    }
    return QString::fromLocal8Bit(error.message());
}

QString failureText(const tabforge::BuildFailure& failure) {
    using Kind = tabforge::BuildFailure::Kind;
    // Undoes the encodeName done in build, so the name shows as readable text.
    const QString file = QFile::decodeName(QByteArray::fromStdString(failure.file));
    const QString reason = reasonText(failure.reason);
    switch (failure.kind) {
        case Kind::OpenSource: return QStringLiteral("无法打开源文件 %1：%2").arg(file, reason);
        // Passing all the texts to one arg call replaces the markers in a single pass; with
        // chained calls, a file name containing "%2" would itself be filled in.
        case Kind::ReadSource:
            return QStringLiteral("无法读取源文件 %1：%2。没有生成 %3。")
                .arg(file, reason, QFile::decodeName(QByteArray::fromStdString(failure.target)));
        case Kind::TargetExists:
            return QStringLiteral("无法生成 %1：这个文件已经存在，没有改动。请先删除或移走旧文件，再重新生成。")
                .arg(file);
        case Kind::CreateTarget: return QStringLiteral("无法创建 %1：%2").arg(file, reason);
        case Kind::WriteTarget:
            if (failure.removeError)
                return QStringLiteral("无法写入 %1：%2。不完整的文件无法删除：%3")
                    .arg(file, reason, reasonText(failure.removeError));
            return QStringLiteral("无法写入 %1：%2。不完整的文件已经删除。").arg(file, reason);
    }
    return QString::fromUtf8(tabforge::describe(failure));
}

}  // namespace

// The controls are children of this window, which deletes them, so the raw pointers need no
// cleanup.
frmTabforge::frmTabforge(QString directory, QWidget* parent)
    : QWidget(parent), directory_(std::move(directory)), showMessage_(ui::modalMessageBoxes(this)) {
    // Positions and sizes below are in twips, 1/1440 inch: at 96 dpi, 1215 by 495 equals 81 by 33
    // pixels.
    const ui::Twips twips(this);
    setWindowTitle(programTitle);

    // Fixed places: the controls stay where they are when the window is resized.
    Label1 = new QLabel(QStringLiteral("单击下面的按钮分别生成BIG5.DAT和GB.DAT"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label1->setWordWrap(true);
    Label1->setGeometry(twips.rect(540, 540, 3735, 555));

    Command1 = new QPushButton(QStringLiteral("Build BIG5"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setGeometry(twips.rect(780, 1740, 1215, 495));

    Command2 = new QPushButton(QStringLiteral("Build GB"), this);
    Command2->setObjectName(QStringLiteral("Command2"));
    Command2->setGeometry(twips.rect(2520, 1740, 1215, 495));

    // Enter presses the button that has the focus, as Space does; a frame
    // shows which one has it.
    QStyle* buttonStyle = ui::focusFrameStyle(this);
    for (QPushButton* button : {Command1, Command2}) {
        button->setAutoDefault(true);
        // setStyle takes no ownership, so the one style object shared by both buttons has to
        // outlive their use of it.
        button->setStyle(buttonStyle);
    }
    setTabOrder(Command1, Command2);

    connect(Command1, &QPushButton::clicked, this, &frmTabforge::buildBIG5);
    connect(Command2, &QPushButton::clicked, this, &frmTabforge::buildGB);

    resize(twips.size(4680, 2835));
}

// A string_view need not end in a null, so its length is passed along.
void frmTabforge::showMessage(std::string_view text, bool critical) {
    showMessage_({programTitle, QString::fromUtf8(text.data(), qsizetype(text.size())),
                  critical ? QMessageBox::Critical : QMessageBox::NoIcon});
}

// Replaces the default, which would show the English words of describe().
void frmTabforge::showFailure(const tabforge::BuildFailure& failure) {
    showMessage_({programTitle, failureText(failure), QMessageBox::Critical});
}

// A click handled here runs its whole build inside this call, and the outer build resumes only
// afterwards.
void frmTabforge::doEvents() { QCoreApplication::processEvents(); }

// The names bring their own slash because directory_ is joined to them as it is: "/opt/x" gives
// "/opt/x/BIG5.TXT".
void frmTabforge::buildBIG5() { build("/BIG5.TXT", "/BIG5.DAT", big5Table_); }

// Has its own table, so a GB build nested in a BIG5 build leaves the outer one's entries alone.
void frmTabforge::buildGB() { build("/GB.TXT", "/GB.DAT", gbTable_); }

void frmTabforge::build(const char* source, const char* target, std::span<std::int16_t> table) {
    // File names in the system's encoding for file names.
    const auto path = [this](const char* name) {
        return QFile::encodeName(directory_ + QLatin1String(name)).toStdString();
    };
    // The result can be dropped because the host calls have already told the user the outcome.
    // Both path strings live until BuildTable returns, nested builds included.
    tabforge::BuildTable(path(source), path(target), table, *this);
}
