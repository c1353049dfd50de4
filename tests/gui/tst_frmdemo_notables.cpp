// frmDemo in a program without the resources "INS" 101 and 102: the window
// opens, the conversions leave the text as it is, and "INS" still answers.
#include <codepage/codepage.h>
#include <convert/basBIG2GB.h>
#include <demo/usage_note.h>

#include "demo_fixture.h"

// Each slot opens its own DemoWindow, so no text or recorded message carries over from one test to
// the next.
class TestFrmDemoNoTables : public QObject {
    Q_OBJECT

private slots:
    void windowOpens();
    void conversionsLeaveText_data();
    void conversionsLeaveText();
    void detectStillAnswers();
};

void TestFrmDemoNoTables::windowOpens() {
    DemoWindow demo;
    QVERIFY(demo.show());
    // A failed load shows up only in this flag: the recorded message list checked below must stay
    // empty.
    QVERIFY(!basBIG2GB::DataReady);
    QCOMPARE(demo.Text1->toPlainText(), usageNote());
    QVERIFY(demo.messages.empty());
}

void TestFrmDemoNoTables::conversionsLeaveText_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("GB2312") << QStringLiteral("中国 abc");
    // Big5 bytes read as code page 936 give other characters, the form in which Big5 text reaches
    // the window.
    QTest::newRow("Big5 as code page 936") << QString::fromStdU16String(codepage::FromAnsi("\xA4\xA4\xB0\xEA abc"));
}

void TestFrmDemoNoTables::conversionsLeaveText() {
    QFETCH(QString, text);
    DemoWindow demo;
    QVERIFY(demo.show());
    QCOMPARE(demo.convert(demo.Command1, text), text);
    QCOMPARE(demo.convert(demo.Command2, text), text);
}

void TestFrmDemoNoTables::detectStillAnswers() {
    DemoWindow demo;
    QVERIFY(demo.show());
    // Trail byte 40 lies below GB2312's A1 to FE but inside Big5's 40 to 7E, so this pair can only
    // be Big5.
    demo.Text1->setPlainText(QString::fromStdU16String(codepage::FromAnsi("\xA4\x40")));
    QTest::mouseClick(demo.Command3, Qt::LeftButton);
    demo.Text1->setPlainText(QStringLiteral("中国"));
    QTest::mouseClick(demo.Command3, Qt::LeftButton);
    // Checking the count first keeps the two indexed reads in range.
    QCOMPARE(demo.messages.size(), std::size_t(2));
    QCOMPARE(demo.messages[0].text, QStringLiteral("BIG5"));
    QCOMPARE(demo.messages[1].text, QStringLiteral("GB"));
}

QTEST_MAIN(TestFrmDemoNoTables)
#include "tst_frmdemo_notables.moc"
