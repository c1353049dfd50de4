// frmTabforge: Tabforge's only window. "Build BIG5" and "Build GB" turn the
// text sources BIG5.TXT and GB.TXT of the program's directory into the code
// tables BIG5.DAT and GB.DAT there (see build_table.h). The buttons stay
// enabled during a build, so a click then starts a nested build that runs to
// its end before the interrupted one goes on. Tab and Shift+Tab move between
// the buttons; Enter or Space presses the focused one.
#pragma once

#include <Resource/build_table.h>
#include <ui/message.h>

#include <QCoreApplication>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>

class QLabel;
class QPushButton;

class frmTabforge : public QWidget, public tabforge::BuildHost {
    Q_OBJECT

public:
    // Reads and writes in `directory`, by default the directory of the
    // executable. Both tables start at zero and keep their entries from one
    // build to the next.
    explicit frmTabforge(QString directory = QCoreApplication::applicationDirPath(), QWidget* parent = nullptr);

    // Where the window's message boxes go; modal boxes unless replaced.
    void setMessageSink(ui::MessageSink sink) { showMessage_ = std::move(sink); }

    // BuildHost: a box with the title "Tabforge"; failures in Chinese, like
    // the rest of the window, each naming the file and the reason (the
    // common reasons in Chinese, others as the system words them); and the
    // window's pending events run (QCoreApplication::processEvents).
    void showMessage(std::string_view text, bool critical) override;
    void showFailure(const tabforge::BuildFailure& failure) override;
    void doEvents() override;

private slots:
    void buildBIG5();
    void buildGB();

private:
    void build(const char* source, const char* target, std::span<std::int16_t> table);

    QLabel* Label1 = nullptr;
    QPushButton* Command1 = nullptr;
    QPushButton* Command2 = nullptr;
    QString directory_;
    std::array<std::int16_t, tabforge::kBIG5Entries> big5Table_{};
    std::array<std::int16_t, tabforge::kGBEntries> gbTable_{};
    ui::MessageSink showMessage_;
};
