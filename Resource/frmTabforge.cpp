/*
 * Builds a fixed-layout window whose two buttons each run BuildTable on their own source, target
 * and member table. The window passes itself as the BuildHost, so messages and event processing
 * come back to it during the build. Everything runs on the thread that handles the click.
 */
#include "frmTabforge.h"

#include <ui/twips.h>

#include <QFile>
#include <QLabel>
#include <QPushButton>

namespace {
const QString programTitle = QStringLiteral("Tabforge");
}  // namespace

frmTabforge::frmTabforge(QString directory, QWidget* parent)
    : QWidget(parent), directory_(std::move(directory)), showMessage_(ui::modalMessageBoxes(this)) {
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

    connect(Command1, &QPushButton::clicked, this, &frmTabforge::buildBIG5);
    connect(Command2, &QPushButton::clicked, this, &frmTabforge::buildGB);

    resize(twips.size(4680, 2835));
}

void frmTabforge::showMessage(std::string_view text, bool critical) {
    // The view needn't end in a null, so its length is passed along.
    showMessage_({programTitle, QString::fromUtf8(text.data(), qsizetype(text.size())),
                  critical ? QMessageBox::Critical : QMessageBox::NoIcon});
}

// A click handled here re-enters build() before this call returns. If it builds the same table, it
// writes the same entries and creates the target first, so the outer build then reports an
// existing file.
void frmTabforge::doEvents() { QCoreApplication::processEvents(); }

void frmTabforge::buildBIG5() { build("/BIG5.TXT", "/BIG5.DAT", big5Table_); }

void frmTabforge::buildGB() { build("/GB.TXT", "/GB.DAT", gbTable_); }

void frmTabforge::build(const char* source, const char* target, std::span<std::int16_t> table) {
    // File names in the system's encoding for file names.
    const auto path = [this](const char* name) {
        // The names bring their own leading slash: "/data" and "/GB.TXT" give "/data/GB.TXT".
        return QFile::encodeName(directory_ + QLatin1String(name)).toStdString();
    };
    // The result can be dropped because BuildTable has already reported success or failure through
    // showMessage.
    tabforge::BuildTable(path(source), path(target), table, *this);
}
