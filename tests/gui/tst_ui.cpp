/*
 * Tests the helpers in ui that windows rely on: twips turned into pixels, the message box made
 * from a ui::Message, and Qt's own texts in the language of the locale. The conversions are pure
 * arithmetic, while the box tests look at real QMessageBox objects and one of them puts the box on
 * screen. The translation test changes the default locale and the application's translators, which
 * are shared by the whole process, and so puts both back before it checks its result.
 */
#include <ui/message.h>
#include <ui/translations.h>
#include <ui/twips.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTest>
#include <QTranslator>

class TestUi : public QObject {
    Q_OBJECT

private slots:
    void twipsToPixels_data();
    void twipsToPixels();
    void twipsRectRoundsEachValue();
    void messageBoxIsModalWithOkOnly_data();
    void messageBoxIsModalWithOkOnly();
    void messageBoxFitsItsTitle_data();
    void messageBoxFitsItsTitle();
    void qtTextsFollowTheLocale_data();
    void qtTextsFollowTheLocale();
};

// A twip is 1/1440 inch, so pixels = twips * dpi / 1440, rounded to the nearest whole number. At
// 96 dpi 1700 twips are 113.33 and give 113, while 3100 are 206.67 and give 207.
void TestUi::twipsToPixels_data() {
    QTest::addColumn<qreal>("dpi");
    QTest::addColumn<int>("twips");
    QTest::addColumn<int>("pixels");
    QTest::newRow("96 dpi: 15 twips a pixel") << qreal(96) << 15 << 1;
    QTest::newRow("96 dpi: an inch") << qreal(96) << 1440 << 96;
    QTest::newRow("96 dpi: Demo's width") << qreal(96) << 6345 << 423;
    QTest::newRow("96 dpi: a third rounds down") << qreal(96) << 1700 << 113;
    QTest::newRow("96 dpi: two thirds round up") << qreal(96) << 3100 << 207;
    QTest::newRow("96 dpi: just under half") << qreal(96) << 7 << 0;
    QTest::newRow("96 dpi: just over half") << qreal(96) << 8 << 1;
    QTest::newRow("96 dpi: negative") << qreal(96) << -30 << -2;
    QTest::newRow("120 dpi: 12 twips a pixel") << qreal(120) << 1440 << 120;
    // 6345 * 144 / 1440 = 634.5 exactly. Rounding halves to the even number would give 634, so
    // this row tells the two rules apart.
    QTest::newRow("144 dpi: a half rounds away from zero") << qreal(144) << 6345 << 635;
    QTest::newRow("192 dpi: double") << qreal(192) << 690 << 92;
}

void TestUi::twipsToPixels() {
    QFETCH(qreal, dpi);
    QFETCH(int, twips);
    QFETCH(int, pixels);
    const ui::Twips scale(dpi, dpi);
    QCOMPARE(scale.x(twips), pixels);
    QCOMPARE(scale.y(twips), pixels);
}

void TestUi::twipsRectRoundsEachValue() {
    const ui::Twips scale(96, 120);
    // Different resolutions for the two axes show which one each value uses. At 96 dpi x is 1700 /
    // 15 = 113.33 and the width 1215 / 15 = 81; at 120 dpi y is 1700 / 12 = 141.67, rounded to
    // 142, and the height 495 / 12 = 41.25, rounded to 41.
    QCOMPARE(scale.rect(1700, 1700, 1215, 495), QRect(113, 142, 81, 41));
    QCOMPARE(scale.size(6345, 4320), QSize(423, 360));
}

void TestUi::messageBoxIsModalWithOkOnly_data() {
    QTest::addColumn<int>("icon");
    QTest::newRow("no icon") << int(QMessageBox::NoIcon);
    QTest::newRow("critical") << int(QMessageBox::Critical);
}

void TestUi::messageBoxIsModalWithOkOnly() {
    QFETCH(int, icon);
    const ui::Message message{QStringLiteral("内码"), QStringLiteral("BIG5"), QMessageBox::Icon(icon)};
    const auto box = ui::createMessageBox(message, nullptr);
    QCOMPARE(box->windowTitle(), message.title);
    QCOMPARE(box->text(), message.text);
    QCOMPARE(box->icon(), message.icon);
    QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
    // Counted separately because standardButtons() doesn't include custom buttons added to the
    // box.
    QCOMPARE(box->buttons().size(), 1);
    QCOMPARE(box->windowModality(), Qt::ApplicationModal);
}

// The windows' boxes, shown: each is wide enough for a window manager's
// title bar to hold its title in the bold application font beside an icon
// and three buttons, each a line wide, and a line of padding either side;
// its contents are as given.
void TestUi::messageBoxFitsItsTitle_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("icon");
    QTest::newRow("INS: BIG5") << QStringLiteral("内码") << QStringLiteral("BIG5") << int(QMessageBox::NoIcon);
    QTest::newRow("INS: GB") << QStringLiteral("内码") << QStringLiteral("GB") << int(QMessageBox::NoIcon);
    QTest::newRow("ERROR!") << QStringLiteral("Tabforge") << QStringLiteral("ERROR!") << int(QMessageBox::Critical);
    QTest::newRow("completion") << QStringLiteral("Tabforge")
                                << QStringLiteral("已经在/home/someone/duvaline/build/Resource下面生成了BIG5.DAT")
                                << int(QMessageBox::NoIcon);
}

void TestUi::messageBoxFitsItsTitle() {
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(int, icon);
    const auto box = ui::createMessageBox({title, text, QMessageBox::Icon(icon)}, nullptr);
    box->show();
    // The width is read only once the box is on screen, when its layout has settled.
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));
    QFont bold = QApplication::font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    // Six line heights: one for the icon, three for the buttons and one of padding on either side.
    // On failure the actual width is printed.
    QVERIFY2(box->width() >= metrics.horizontalAdvance(title) + 6 * metrics.height(),
             qPrintable(QString::number(box->width())));
    QVERIFY(box->width() >= ui::titleBarWidth(title, QApplication::font()));
    QCOMPARE(box->windowTitle(), title);
    QCOMPARE(box->text(), text);
    QCOMPARE(box->icon(), QMessageBox::Icon(icon));
    QCOMPARE(box->buttons().size(), 1);
}

// The text box's context menu in the user's language where Qt has its
// translation, and as it is where it has none.
void TestUi::qtTextsFollowTheLocale_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("copy");
    QTest::newRow("simplified") << "zh_CN" << QString::fromUtf8("\u590d\u5236(&C)");   // 复制(&C)
    QTest::newRow("traditional") << "zh_TW" << QString::fromUtf8("\u8907\u88fd(&C)");  // 複製(&C)
    // A locale expected to have no Qt translation, so the English source text must come back
    // unchanged, with its & mark.
    QTest::newRow("none") << "yo_NG"
                          << "&Copy";
}

void TestUi::qtTextsFollowTheLocale() {
    QFETCH(QString, locale);
    QFETCH(QString, copy);
    const QString directory = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // Only rows that expect a translation need the installed file; the untranslated row runs
    // everywhere.
    if (copy != "&Copy" && !QFileInfo::exists(directory + "/qtbase_" + locale + ".qm"))
        QSKIP("Qt's translations are not installed (qt6-translations-l10n)");
    const QLocale before;
    QLocale::setDefault(QLocale(locale));
    ui::installQtTranslations(*qApp);
    // Looked up and stored while the translators are still installed, since the next line removes
    // them.
    const QString translated = QCoreApplication::translate("QWidgetTextControl", "&Copy");
    // Deleting a QTranslator also takes it out of the application, so the next row starts without
    // this one's language. This finds them only as children of the application object.
    qDeleteAll(qApp->findChildren<QTranslator*>());
    QLocale::setDefault(before);
    // Comes after the clean-up because a failing QCOMPARE returns at once, which would leave the
    // changed locale and translators to later rows.
    QCOMPARE(translated, copy);
}

QTEST_MAIN(TestUi)
#include "tst_ui.moc"
