#include <codepage/codepage.h>
#include <convert/basBIG2GB.h>
#include <demo/usage_note.h>
#include <ui/twips.h>

#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>

#include "demo_fixture.h"

namespace {

QString fromAnsi(const char* bytes) { return QString::fromStdU16String(codepage::FromAnsi(bytes)); }

QString gb2big(const QString& text) { return QString::fromStdU16String(basBIG2GB::GB2BIG(text.toStdU16String())); }

QString big2gb(const QString& text) { return QString::fromStdU16String(basBIG2GB::BIG2GB(text.toStdU16String())); }

// Lines of GB2312 text, each wider than the box, so that it scrolls both ways.
QString longText(int lines) {
    QString text;
    for (int k = 0; k < lines; ++k)
        text += QString::number(k) + QStringLiteral(" 中国汉字一二三 GB2312 -> Big5 ").repeated(8) + '\n';
    return text;
}

}  // namespace

class TestFrmDemo : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void startsWithUsageNoteAndCaptions();
    void usageNoteIsCodePage936Text();
    void usageNoteNamesEachRoutine_data();
    void usageNoteNamesEachRoutine();
    void layoutAtDesignSize();
    void layoutAfterResize_data();
    void layoutAfterResize();
    void minimisedWindowLeavesTextBox();
    void roundTrip_data();
    void roundTrip();
    void emptyTextStaysEmpty();
    void bytesWithoutCharacterSurviveTheTextBox();
    void millionCharactersConvertBothWays();
    void detectAnswers_data();
    void detectAnswers();
    void tabGoesRoundBoxAndButtons();
    void ctrlTabTypesTabAndEnterTypesNewLine();
    void focusedButtonShowsFrame();
    void keysPressFocusedButton_data();
    void keysPressFocusedButton();
    void eachConversionIsOneUndoStep_data();
    void eachConversionIsOneUndoStep();
    void typingAndConversionsAreSeparateSteps();
    void conversionAndUndoKeepView_data();
    void conversionAndUndoKeepView();
};

// The pixel figures below are the design's twips at 96 DPI, 15 twips a pixel.
void TestFrmDemo::initTestCase() {
    DemoWindow demo;
    QVERIFY(demo.show());
    QCOMPARE(demo.window.screen()->logicalDotsPerInchX(), 96.0);
    QCOMPARE(demo.window.screen()->logicalDotsPerInchY(), 96.0);
    QVERIFY2(basBIG2GB::DataReady, "the embedded tables did not load");
}

void TestFrmDemo::startsWithUsageNoteAndCaptions() {
    DemoWindow demo;
    QVERIFY(demo.show());
    QCOMPARE(demo.window.windowTitle(), QStringLiteral("Duvaline"));
    QCOMPARE(demo.Text1->toPlainText(), usageNote());
    QCOMPARE(demo.Text1->lineWrapMode(), QPlainTextEdit::NoWrap);
    QCOMPARE(demo.Text1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(demo.Text1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(demo.Command1->text(), QStringLiteral("GB2BIG"));
    QCOMPARE(demo.Command2->text(), QStringLiteral("BIG2GB"));
    QCOMPARE(demo.Command3->text(), QStringLiteral("INS"));
    QCOMPARE(demo.Command1->parentWidget(), demo.Picture1);
    QVERIFY(demo.messages.empty());
}

// Every character has a code page 936 form, so the note converts like any
// GB2312 text.
void TestFrmDemo::usageNoteIsCodePage936Text() {
    const std::u16string note = usageNote().toStdU16String();
    const std::string ansi = codepage::ToAnsi(note);
    QVERIFY(ansi.find('?') == std::string::npos);
    QVERIFY(codepage::FromAnsi(ansi) == note);
}

void TestFrmDemo::usageNoteNamesEachRoutine_data() {
    QTest::addColumn<QString>("name");
    for (const char* name : {"InitDATA", "BIG5Order", "GBOrder", "AnsiChr", "GB2BIG(strGB)", "BIG2GB(strBIG)",
                             "CheckBIG(strSource)", "Resource/BIG5.TXT", "Resource/GB.TXT", "Resource/BIG5.DAT",
                             "Resource/GB.DAT", "Tabforge", "“INS” 101", "“INS” 102", "Qt 6 Widgets"})
        QTest::newRow(name) << QString::fromUtf8(name);
}

void TestFrmDemo::usageNoteNamesEachRoutine() {
    QFETCH(QString, name);
    QVERIFY(usageNote().contains(name));
}

void TestFrmDemo::layoutAtDesignSize() {
    DemoWindow demo;
    QVERIFY(demo.show());
    QCOMPARE(demo.window.size(), QSize(423, 288));                // 6345 x 4320
    QCOMPARE(demo.Text1->geometry(), QRect(2, 2, 419, 238));      // 30, 30, 6285 x 3570
    QCOMPARE(demo.Picture1->geometry(), QRect(0, 242, 423, 46));  // docked, 690 high
    QCOMPARE(demo.Command1->geometry(), QRect(20, 8, 81, 33));    // 300, 120, 1215 x 495
    QCOMPARE(demo.Command2->geometry(), QRect(113, 8, 81, 33));   // 1700, 120
    QCOMPARE(demo.Command3->geometry(), QRect(207, 8, 81, 33));   // 3100, 120
}

void TestFrmDemo::layoutAfterResize_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("text");
    QTest::addColumn<QRect>("panel");
    QTest::newRow("larger") << QSize(600, 400) << QRect(2, 2, 596, 350) << QRect(0, 354, 600, 46);
    QTest::newRow("smaller") << QSize(200, 100) << QRect(2, 2, 196, 50) << QRect(0, 54, 200, 46);
    QTest::newRow("narrower than the margins") << QSize(3, 300) << QRect(2, 2, 0, 250) << QRect(0, 254, 3, 46);
    QTest::newRow("lower than panel and margins") << QSize(300, 40) << QRect(2, 2, 296, 0) << QRect(0, -6, 300, 46);
}

void TestFrmDemo::layoutAfterResize() {
    QFETCH(QSize, size);
    QFETCH(QRect, text);
    QFETCH(QRect, panel);
    DemoWindow demo;
    QVERIFY(demo.show());
    demo.window.resize(size);
    QCoreApplication::processEvents();
    QCOMPARE(demo.window.size(), size);
    QCOMPARE(demo.Text1->geometry(), text);
    QCOMPARE(demo.Picture1->geometry(), panel);
    QCOMPARE(demo.Command3->geometry(), QRect(207, 8, 81, 33));
}

// While minimised the box keeps its place; the panel stays docked. Restored,
// the box fits the window again though its size didn't change on restoring.
void TestFrmDemo::minimisedWindowLeavesTextBox() {
    DemoWindow demo;
    QVERIFY(demo.show());
    demo.window.showMinimized();
    QCoreApplication::processEvents();
    QVERIFY(demo.window.isMinimized());
    demo.window.resize(600, 400);
    QCoreApplication::processEvents();
    QCOMPARE(demo.Text1->geometry(), QRect(2, 2, 419, 238));
    QCOMPARE(demo.Picture1->geometry(), QRect(0, 354, 600, 46));

    demo.window.showNormal();
    QCoreApplication::processEvents();
    QVERIFY(!demo.window.isMinimized());
    QCOMPARE(demo.Text1->geometry(), QRect(2, 2, 596, 350));
}

// GB2312 text, the Big5 bytes it becomes shown as code page 936 text, and
// what converting those back gives: 国 B9FA -> 國 B0EA, 中 D6D0 -> A4A4,
// 一 D2BB -> A440, 汉 BABA -> 漢 BA7E, 字 D7D6 -> A672; 々 A1A9 has no Big5
// counterpart and becomes two spaces. Other bytes pass unchanged.
void TestFrmDemo::roundTrip_data() {
    QTest::addColumn<QString>("gb");
    QTest::addColumn<QString>("big5");
    QTest::addColumn<QString>("back");
    QTest::newRow("one character") << QStringLiteral("国") << fromAnsi("\xB0\xEA") << QStringLiteral("国");
    QTest::newRow("characters and ASCII")
        << QStringLiteral("中国 abc 汉字") << fromAnsi("\xA4\xA4\xB0\xEA abc \xBA\x7E\xA6\x72")
        << QStringLiteral("中国 abc 汉字");
    QTest::newRow("several lines") << QStringLiteral("一\n中国\n\n字")
                                   << fromAnsi("\xA4\x40\n\xA4\xA4\xB0\xEA\n\n\xA6\x72")
                                   << QStringLiteral("一\n中国\n\n字");
    QTest::newRow("only ASCII") << QStringLiteral("GB2312 & Big5\n") << QStringLiteral("GB2312 & Big5\n")
                                << QStringLiteral("GB2312 & Big5\n");
    QTest::newRow("no counterpart") << QStringLiteral("中々国") << fromAnsi("\xA4\xA4  \xB0\xEA")
                                    << QStringLiteral("中  国");
}

void TestFrmDemo::roundTrip() {
    QFETCH(QString, gb);
    QFETCH(QString, big5);
    QFETCH(QString, back);
    DemoWindow demo;
    QVERIFY(demo.show());
    QCOMPARE(demo.convert(demo.Command1, gb), big5);
    QTest::mouseClick(demo.Command2, Qt::LeftButton);
    QCOMPARE(demo.Text1->toPlainText(), back);
    QVERIFY(demo.messages.empty());
}

void TestFrmDemo::emptyTextStaysEmpty() {
    DemoWindow demo;
    QVERIFY(demo.show());
    QCOMPARE(demo.convert(demo.Command1, QString()), QString());
    QCOMPARE(demo.convert(demo.Command2, QString()), QString());
    QTest::mouseClick(demo.Command3, Qt::LeftButton);
    QCOMPARE(demo.messages.size(), std::size_t(1));
    QCOMPARE(demo.messages[0].title, QStringLiteral("内码"));
    QCOMPARE(demo.messages[0].text, QStringLiteral("GB"));
    QCOMPARE(demo.messages[0].icon, QMessageBox::NoIcon);
}

// The units that stand for bytes without a character of their own (lone lead
// bytes as U+DC81-U+DCFE, user-defined codes as private use) come back from
// the text box unchanged, so converted text turns back into the same bytes.
void TestFrmDemo::bytesWithoutCharacterSurviveTheTextBox() {
    std::u16string units;
    for (int b = 0x80; b <= 0xFF; ++b) units += codepage::AnsiChr(b);
    for (int code : {0xAAA1, 0xAFFE, 0xF8A1, 0xFEFE, 0xA140, 0xA7A0, 0xA440, 0xAAF9}) units += codepage::AnsiChr(code);
    units += codepage::AnsiChr(0xB9) + u"x";  // a lone lead byte before ASCII
    DemoWindow demo;
    QVERIFY(demo.show());
    demo.Text1->setPlainText(QString::fromStdU16String(units));
    QVERIFY(demo.Text1->toPlainText().toStdU16String() == units);
    // And through both buttons: every byte is copied or converted, none lost.
    const std::string bytes = codepage::ToAnsi(units);
    QTest::mouseClick(demo.Command2, Qt::LeftButton);
    QCOMPARE(codepage::ToAnsi(demo.Text1->toPlainText().toStdU16String()), basBIG2GB::BIG2GBBytes(bytes));
}

// A text of a million characters goes through both buttons and comes back
// whole: the conversion is one pass, and the box takes its result at once.
void TestFrmDemo::millionCharactersConvertBothWays() {
    QString text;
    text.reserve(1000000);
    while (text.size() < 1000000) text += QStringLiteral("中国汉字 GB2312 -> Big5\n");
    DemoWindow demo;
    QVERIFY(demo.show());
    const QString big5 = demo.convert(demo.Command1, text);
    QCOMPARE(big5.size(), text.size());  // each character here has its own counterpart
    QVERIFY(big5 != text);
    QTest::mouseClick(demo.Command2, Qt::LeftButton);
    QVERIFY(demo.Text1->toPlainText() == text);
}

// "INS" on the text GB2BIG made of the starting text: Big5 only when some
// converted character has a trail byte 0x40-0x7E (一 -> A440, 汉 -> BA7E).
void TestFrmDemo::detectAnswers_data() {
    QTest::addColumn<QString>("start");
    QTest::addColumn<bool>("convert");
    QTest::addColumn<QString>("answer");
    QTest::newRow("GB2312 text") << QStringLiteral("中国汉字") << false << QStringLiteral("GB");
    QTest::newRow("converted, trail 0x40") << QStringLiteral("一") << true << QStringLiteral("BIG5");
    QTest::newRow("converted, trail 0x7E") << QStringLiteral("ab汉") << true << QStringLiteral("BIG5");
    QTest::newRow("converted, trails above 0x7E") << QStringLiteral("中国") << true << QStringLiteral("GB");
}

void TestFrmDemo::detectAnswers() {
    QFETCH(QString, start);
    QFETCH(bool, convert);
    QFETCH(QString, answer);
    DemoWindow demo;
    QVERIFY(demo.show());
    demo.Text1->setPlainText(start);
    if (convert) QTest::mouseClick(demo.Command1, Qt::LeftButton);
    const QString before = demo.Text1->toPlainText();
    QTest::mouseClick(demo.Command3, Qt::LeftButton);
    QCOMPARE(demo.messages.size(), std::size_t(1));
    QCOMPARE(demo.messages[0].title, QStringLiteral("内码"));
    QCOMPARE(demo.messages[0].text, answer);
    QCOMPARE(demo.messages[0].icon, QMessageBox::NoIcon);
    QCOMPARE(demo.Text1->toPlainText(), before);
}

// Tab goes from the box through the three buttons and back, Shift+Tab the
// other way; neither types anything.
void TestFrmDemo::tabGoesRoundBoxAndButtons() {
    DemoWindow demo;
    QVERIFY(demo.showActive());
    QCOMPARE(QApplication::focusWidget(), demo.Text1);
    const QString text = demo.Text1->toPlainText();
    const std::vector<QWidget*> order = {demo.Command1, demo.Command2, demo.Command3, demo.Text1};
    for (QWidget* next : order) {
        demo.key(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }
    for (auto next = order.rbegin() + 1; next != order.rend(); ++next) {
        demo.key(Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), *next);
    }
    demo.key(Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), demo.Text1);
    QCOMPARE(demo.Text1->toPlainText(), text);
}

void TestFrmDemo::ctrlTabTypesTabAndEnterTypesNewLine() {
    DemoWindow demo;
    QVERIFY(demo.showActive());
    demo.Text1->setPlainText(QStringLiteral("中国"));
    demo.Text1->moveCursor(QTextCursor::End);
    demo.key(Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(QApplication::focusWidget(), demo.Text1);
    demo.key(Qt::Key_Return);
    demo.key(Qt::Key_Enter);
    QCOMPARE(demo.Text1->toPlainText(), QStringLiteral("中国\t\n\n"));
    QVERIFY(demo.messages.empty());
}

// The button the keyboard moved to is drawn otherwise than before.
void TestFrmDemo::focusedButtonShowsFrame() {
    DemoWindow demo;
    QVERIFY(demo.showActive());
    const QImage before = demo.Command1->grab().toImage();
    demo.key(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), demo.Command1);
    QVERIFY(demo.Command1->grab().toImage() != before);
}

void TestFrmDemo::keysPressFocusedButton_data() {
    QTest::addColumn<int>("tabs");  // from the box to the button
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("text");    // after the press
    QTest::addColumn<QString>("answer");  // of "INS", or none
    const QString gb = QStringLiteral("一中国");
    const QString big5 = fromAnsi("\xA4\x40\xA4\xA4\xB0\xEA");
    for (auto [name, key] : {std::pair{"Return", Qt::Key_Return}, {"Enter", Qt::Key_Enter}, {"Space", Qt::Key_Space}}) {
        QTest::addRow("GB2BIG, %s", name) << 1 << int(key) << gb << big5 << QString();
        QTest::addRow("BIG2GB, %s", name) << 2 << int(key) << big5 << gb << QString();
        QTest::addRow("INS, %s", name) << 3 << int(key) << big5 << big5 << QStringLiteral("BIG5");
    }
}

void TestFrmDemo::keysPressFocusedButton() {
    QFETCH(int, tabs);
    QFETCH(int, key);
    QFETCH(QString, start);
    QFETCH(QString, text);
    QFETCH(QString, answer);
    DemoWindow demo;
    QVERIFY(demo.showActive());
    demo.Text1->setPlainText(start);
    for (int k = 0; k < tabs; ++k) demo.key(Qt::Key_Tab);
    demo.key(Qt::Key(key));
    QCOMPARE(demo.Text1->toPlainText(), text);
    QCOMPARE(demo.messages.size(), std::size_t(answer.isEmpty() ? 0 : 1));
    if (!answer.isEmpty()) QCOMPARE(demo.messages[0].text, answer);
}

// A press, then Ctrl+Z, the redo key, Ctrl+Z again: the text is the
// routine's result, the text before, the result, the text before. The keys
// work with the focus on the button the mouse pressed and in the box.
void TestFrmDemo::eachConversionIsOneUndoStep_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("start");
    QTest::addColumn<bool>("focusInBox");
    QTest::addColumn<int>("redoModifiers");
    QTest::addColumn<int>("redoKey");
    const QString gb = QStringLiteral("中国 abc 汉字\n第二行");
    const QString big5 = fromAnsi("\xA4\xA4\xB0\xEA abc\n\xBA\x7E\xA6\x72");
    const int ctrl = int(Qt::ControlModifier), ctrlShift = int(Qt::ControlModifier | Qt::ShiftModifier);
    QTest::newRow("GB2BIG, focus on the button, Ctrl+Y") << "Command1" << gb << false << ctrl << int(Qt::Key_Y);
    QTest::newRow("GB2BIG, focus in the box, Ctrl+Shift+Z") << "Command1" << gb << true << ctrlShift << int(Qt::Key_Z);
    QTest::newRow("GB2BIG, focus on the button, Ctrl+Shift+Z")
        << "Command1" << gb << false << ctrlShift << int(Qt::Key_Z);
    QTest::newRow("BIG2GB, focus in the box, Ctrl+Y") << "Command2" << big5 << true << ctrl << int(Qt::Key_Y);
    QTest::newRow("BIG2GB, focus on the button, Ctrl+Shift+Z")
        << "Command2" << big5 << false << ctrlShift << int(Qt::Key_Z);
}

void TestFrmDemo::eachConversionIsOneUndoStep() {
    QFETCH(QString, button);
    QFETCH(QString, start);
    QFETCH(bool, focusInBox);
    QFETCH(int, redoModifiers);
    QFETCH(int, redoKey);
    DemoWindow demo;
    QVERIFY(demo.showActive());
    const QString result = button == "Command1" ? gb2big(start) : big2gb(start);
    QVERIFY(result != start);
    demo.Text1->setPlainText(start);
    QTest::mouseClick(demo.window.findChild<QPushButton*>(button), Qt::LeftButton);
    QCOMPARE(demo.Text1->toPlainText(), result);
    if (focusInBox) demo.Text1->setFocus();

    demo.key(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(demo.Text1->toPlainText(), start);
    demo.key(Qt::Key(redoKey), Qt::KeyboardModifiers(redoModifiers));
    QCOMPARE(demo.Text1->toPlainText(), result);
    demo.key(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(demo.Text1->toPlainText(), start);
    demo.key(Qt::Key_Z, Qt::ControlModifier);  // the starting text has no step before it
    QCOMPARE(demo.Text1->toPlainText(), start);
}

// Typing stays its own step; "INS" adds none, nor does a press that changes
// nothing (ASCII text).
void TestFrmDemo::typingAndConversionsAreSeparateSteps() {
    DemoWindow demo;
    QVERIFY(demo.showActive());
    demo.Text1->setPlainText(QStringLiteral("中国"));
    demo.Text1->moveCursor(QTextCursor::End);
    QTest::keyClicks(demo.Text1, QStringLiteral("abc"));
    QTest::mouseClick(demo.Command1, Qt::LeftButton);
    const QString once = demo.Text1->toPlainText();
    QTest::mouseClick(demo.Command3, Qt::LeftButton);
    QTest::mouseClick(demo.Command1, Qt::LeftButton);
    QCOMPARE(demo.Text1->toPlainText(), gb2big(once));
    for (const QString& earlier : {once, QStringLiteral("中国abc"), QStringLiteral("中国")}) {
        demo.key(Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(demo.Text1->toPlainText(), earlier);
    }

    demo.Text1->setPlainText(QStringLiteral("abc"));
    demo.Text1->moveCursor(QTextCursor::End);
    QTest::keyClicks(demo.Text1, QStringLiteral("d"));
    QTest::mouseClick(demo.Command1, Qt::LeftButton);
    QCOMPARE(demo.Text1->toPlainText(), QStringLiteral("abcd"));
    demo.key(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(demo.Text1->toPlainText(), QStringLiteral("abc"));
}

// The view and the cursor's line and column stay through a press, its undo
// and its redo, whether the cursor was in view or not.
void TestFrmDemo::conversionAndUndoKeepView_data() {
    QTest::addColumn<int>("line");
    QTest::newRow("cursor in view") << 155;
    QTest::newRow("cursor out of view") << 300;
}

void TestFrmDemo::conversionAndUndoKeepView() {
    QFETCH(int, line);
    DemoWindow demo;
    QVERIFY(demo.showActive());
    const QString start = longText(400);
    demo.Text1->setPlainText(start);
    QTextCursor cursor(demo.Text1->document()->findBlockByNumber(line));
    cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 7);
    demo.Text1->setTextCursor(cursor);
    QScrollBar* vertical = demo.Text1->verticalScrollBar();
    QScrollBar* horizontal = demo.Text1->horizontalScrollBar();
    vertical->setValue(150);
    horizontal->setValue(60);
    QCOMPARE(vertical->value(), 150);
    QCOMPARE(horizontal->value(), 60);

    const auto check = [&](const char* when) {
        QCoreApplication::processEvents();
        const QTextCursor now = demo.Text1->textCursor();
        QVERIFY2(now.blockNumber() == line && now.positionInBlock() == 7, when);
        QVERIFY2(vertical->value() == 150, when);
        QVERIFY2(horizontal->value() == 60, when);
    };
    QTest::mouseClick(demo.Command1, Qt::LeftButton);
    QCOMPARE(demo.Text1->toPlainText(), gb2big(start));
    check("after the press");
    demo.key(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(demo.Text1->toPlainText(), start);
    check("after undo");
    demo.key(Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(demo.Text1->toPlainText(), gb2big(start));
    check("after redo");
}

QTEST_MAIN(TestFrmDemo)
#include "tst_frmdemo.moc"
