/*
 * Drives a real frmTabforge window with simulated clicks and key presses and checks the files it
 * writes and the messages it reports. A test makes its own TabforgeWindow, waits until it is on
 * screen, puts a text source into the temporary directory if the case needs one, then presses a
 * button. The build runs inside that press, so files and messages can be checked as soon as the
 * call returns. Good output is compared byte for byte with the tables kept under Resource, and
 * messages are checked in the order they came. The failure texts are also tested without a build,
 * by handing made-up failures to the window.
 */
#include <Resource/frmTabforge.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <vector>

using tabforge::BuildFailure;

namespace {

// The macro must expand to a string literal, since it is joined to "/Resource" at compile time.
// The path is therefore fixed in the test program, and the source tree must still be there when
// the tests run.
const QString resourceDir = QStringLiteral(DUVALINE_SOURCE_DIR "/Resource");
const QString title = QStringLiteral("Tabforge");

// A file that can't be opened reads as empty, so callers can't tell it from an empty file by the
// result alone.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// WriteOnly truncates, so a file already there is replaced whole. A short write counts as failure.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The first `lines` lines of a shipped text source, each with its line end.
QByteArray firstLines(const QString& name, int lines) {
    const QByteArray all = readFile(resourceDir + '/' + name);
    qsizetype end = 0;
    // end is the offset just past the last line end found. For "a\nb\n" and one line, indexOf
    // gives 1, end becomes 2 and left(2) returns "a\n". The source must hold at least as many line
    // ends as are asked for.
    for (int k = 0; k < lines && end >= 0; ++k) end = all.indexOf('\n', end) + 1;
    return all.left(end);
}

// The text expected after a finished build. dir goes in as given, with no separator added after
// it.
QString completion(const QString& dir, const char* name) {
    return QStringLiteral("已经在") + dir + QStringLiteral("下面生成了") + QLatin1String(name);
}

// frmTabforge over a temporary directory, shown, its messages recorded.
struct TabforgeWindow {
    // Declared before the window because members are built in this order and destroyed in reverse:
    // the window needs the path when it is made, and the directory is removed only after the
    // window is gone.
    QTemporaryDir dir;
    frmTabforge window{dir.path()};
    std::vector<ui::Message> messages;
    // The three controls are found by object name, so renaming one in the window makes its pointer
    // null here, which show() turns into a failed test.
    QLabel* Label1 = window.findChild<QLabel*>(QStringLiteral("Label1"));
    QPushButton* Command1 = window.findChild<QPushButton*>(QStringLiteral("Command1"));
    QPushButton* Command2 = window.findChild<QPushButton*>(QStringLiteral("Command2"));

    TabforgeWindow() {
        // The sink keeps a pointer to this object, so the object must stay at its address while
        // the window can send messages. The tests hold it as a local variable.
        window.setMessageSink([this](const ui::Message& m) { messages.push_back(m); });
    }
    // Checks the directory and the control pointers first, so a test that verifies the result
    // stops before it uses a null button. The wait ends with false if the window isn't exposed in
    // time.
    bool show() {
        if (!dir.isValid() || !Label1 || !Command1 || !Command2) return false;
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }
    // Needed by the tests that use key(): Qt reports a focus widget only while one of the
    // application's windows is active.
    bool showActive() {
        if (!show()) return false;
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window);
    }
    // The key goes to whichever widget has the focus at that moment, so a Tab sent here changes
    // where the next key lands. Call it only after showActive() has succeeded, as there may be no
    // focus widget otherwise.
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    }
    QString path(const char* name) const { return dir.filePath(QLatin1String(name)); }
    // QFile::copy doesn't overwrite, so this returns false if the directory already has a file of
    // that name.
    bool copySource(const char* name) { return QFile::copy(resourceDir + '/' + name, path(name)); }
};

}  // namespace

// Qt Test runs the private slots in the order declared, and a slot ending in _data fills the table
// of rows for the test it is named after. As the window, directory and message list are made anew
// for each row, no row depends on another.
class TestFrmTabforge : public QObject {
    Q_OBJECT

private slots:
    void layoutAndCaptions();
    void controlsKeepPlacesOnResize();
    void buildWritesShippedTable_data();
    void buildWritesShippedTable();
    void secondBuildLeavesFile();
    void shortSourceGivesErrorPerLine();
    void tablesKeptBetweenBuilds();
    void missingSourceReported();
    void sourceThatIsADirectoryReported();
    void failuresInChinese_data();
    void failuresInChinese();
    void clickDuringBuildRunsNestedBuild();
    void tabMovesBetweenButtons();
    void keysPressFocusedButton_data();
    void keysPressFocusedButton();
};

// Pixel figures are the design's twips at 96 DPI, 15 twips a pixel.
void TestFrmTabforge::layoutAndCaptions() {
    TabforgeWindow t;
    QVERIFY(t.show());
    QCOMPARE(t.window.windowTitle(), title);
    QCOMPARE(t.window.size(), QSize(312, 189));  // 4680 x 2835
    QCOMPARE(t.Label1->text(), QStringLiteral("单击下面的按钮分别生成BIG5.DAT和GB.DAT"));
    QCOMPARE(t.Label1->geometry(), QRect(36, 36, 249, 37));  // 540, 540, 3735 x 555
    QCOMPARE(t.Command1->text(), QStringLiteral("Build BIG5"));
    QCOMPARE(t.Command1->geometry(), QRect(52, 116, 81, 33));  // 780, 1740, 1215 x 495
    QCOMPARE(t.Command2->text(), QStringLiteral("Build GB"));
    QCOMPARE(t.Command2->geometry(), QRect(168, 116, 81, 33));  // 2520, 1740
}

// The second size is smaller than the area the controls take up: the label alone reaches x = 36 +
// 249 = 285 in a window 100 wide. The window must accept that size, and the controls must neither
// move nor shrink.
void TestFrmTabforge::controlsKeepPlacesOnResize() {
    TabforgeWindow t;
    QVERIFY(t.show());
    for (QSize size : {QSize(600, 400), QSize(100, 80)}) {
        t.window.resize(size);
        // Lets pending resize and layout events arrive before the geometry is read.
        QCoreApplication::processEvents();
        QCOMPARE(t.window.size(), size);
        QCOMPARE(t.Label1->geometry(), QRect(36, 36, 249, 37));
        QCOMPARE(t.Command1->geometry(), QRect(52, 116, 81, 33));
        QCOMPARE(t.Command2->geometry(), QRect(168, 116, 81, 33));
    }
}

void TestFrmTabforge::buildWritesShippedTable_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("size");
    QTest::newRow("Build GB") << "Command2"
                              << "GB.TXT"
                              << "GB.DAT" << 16356;
    QTest::newRow("Build BIG5") << "Command1"
                                << "BIG5.TXT"
                                << "BIG5.DAT" << 29516;
}

void TestFrmTabforge::buildWritesShippedTable() {
    QFETCH(QString, button);
    QFETCH(QString, source);
    QFETCH(QString, target);
    QFETCH(int, size);
    TabforgeWindow t;
    QVERIFY(t.show());
    QVERIFY(t.copySource(source.toLatin1().constData()));
    QTest::mouseClick(t.window.findChild<QPushButton*>(button), Qt::LeftButton);

    const QByteArray written = readFile(t.dir.filePath(target));
    // The fixed size matters beside the comparison below: two files that both failed to open would
    // read as equal empty arrays, but not as this many bytes.
    QCOMPARE(written.size(), size);
    QVERIFY(written == readFile(resourceDir + '/' + target));
    QCOMPARE(t.messages.size(), std::size_t(1));
    QCOMPARE(t.messages[0].title, title);
    QCOMPARE(t.messages[0].text, completion(t.dir.path(), target.toLatin1().constData()));
    QCOMPARE(t.messages[0].icon, QMessageBox::NoIcon);
}

// The file present is never overwritten: a second press reports it, with the
// stop icon and no completion message.
void TestFrmTabforge::secondBuildLeavesFile() {
    TabforgeWindow t;
    QVERIFY(t.show());
    QVERIFY(t.copySource("GB.TXT"));
    QTest::mouseClick(t.Command2, Qt::LeftButton);
    QCOMPARE(t.messages.size(), std::size_t(1));
    // Text that no build writes. Had the file kept its built contents, a rewrite with the same
    // bytes would go unseen.
    const QByteArray mark("left by the test");
    QVERIFY(writeFile(t.path("GB.DAT"), mark));

    QTest::mouseClick(t.Command2, Qt::LeftButton);
    QCOMPARE(readFile(t.path("GB.DAT")), mark);
    QCOMPARE(t.messages.size(), std::size_t(2));
    QCOMPARE(t.messages[1].title, title);
    QCOMPARE(t.messages[1].icon, QMessageBox::Critical);
    QCOMPARE(t.messages[1].text,
             QStringLiteral("无法生成 ") + t.path("GB.DAT") +
                 QStringLiteral("：这个文件已经存在，没有改动。请先删除或移走旧文件，再重新生成。"));
}

// A source short by 3 lines: 3 "ERROR!" boxes, then the file with those
// entries still zero.
void TestFrmTabforge::shortSourceGivesErrorPerLine() {
    constexpr int missing = 3;
    TabforgeWindow t;
    QVERIFY(t.show());
    // The lines left out are the last ones, so the entries without a source line are the last
    // three of the table.
    QVERIFY(writeFile(t.path("GB.TXT"), firstLines("GB.TXT", tabforge::kGBEntries - missing)));
    QTest::mouseClick(t.Command2, Qt::LeftButton);

    // Three errors and one completion make four messages. A line that can't be read doesn't stop
    // the build, and the completion comes last.
    QCOMPARE(t.messages.size(), std::size_t(missing + 1));
    for (int k = 0; k < missing; ++k) {
        QCOMPARE(t.messages[k].title, title);
        QCOMPARE(t.messages[k].text, QStringLiteral("ERROR!"));
        QCOMPARE(t.messages[k].icon, QMessageBox::Critical);
    }
    QCOMPARE(t.messages[missing].text, completion(t.dir.path(), "GB.DAT"));
    const QByteArray written = readFile(t.path("GB.DAT"));
    const QByteArray shipped = readFile(resourceDir + "/GB.DAT");
    QCOMPARE(written.size(), shipped.size());
    // An entry takes two bytes, so three missing lines account for the last 6 bytes of the file.
    // Everything before them must equal the shipped table.
    QVERIFY(written.left(written.size() - 2 * missing) == shipped.left(shipped.size() - 2 * missing));
    // Zero because this window has built nothing before. After an earlier full build the old
    // values would stay, as tablesKeptBetweenBuilds() shows.
    QCOMPARE(written.right(2 * missing), QByteArray(2 * missing, '\0'));
}

// The window's table keeps its entries: a short source built after a full
// one leaves the entries it can't read as the full build made them.
void TestFrmTabforge::tablesKeptBetweenBuilds() {
    constexpr int missing = 2;
    TabforgeWindow t;
    QVERIFY(t.show());
    QVERIFY(t.copySource("GB.TXT"));
    QTest::mouseClick(t.Command2, Qt::LeftButton);
    // The target has to go first, since a build refuses to replace an existing file and would stop
    // there.
    QVERIFY(QFile::remove(t.path("GB.DAT")));
    QVERIFY(QFile::remove(t.path("GB.TXT")));
    QVERIFY(writeFile(t.path("GB.TXT"), firstLines("GB.TXT", tabforge::kGBEntries - missing)));

    QTest::mouseClick(t.Command2, Qt::LeftButton);
    // One completion from the full build, two errors for the missing lines and one more
    // completion: 1 + 2 + 1 = 4.
    QCOMPARE(t.messages.size(), std::size_t(1 + missing + 1));
    QVERIFY(readFile(t.path("GB.DAT")) == readFile(resourceDir + "/GB.DAT"));
}

// The temporary directory is empty, so the source can't be opened. The build gives one message
// instead of an "ERROR!" for each line, and leaves no target behind.
void TestFrmTabforge::missingSourceReported() {
    TabforgeWindow t;
    QVERIFY(t.show());
    QTest::mouseClick(t.Command1, Qt::LeftButton);
    QCOMPARE(t.messages.size(), std::size_t(1));
    QCOMPARE(t.messages[0].title, title);
    QCOMPARE(t.messages[0].icon, QMessageBox::Critical);
    QCOMPARE(t.messages[0].text,
             QStringLiteral("无法打开源文件 ") + t.path("BIG5.TXT") + QStringLiteral("：文件或目录不存在"));
    QVERIFY(!QFile::exists(t.path("BIG5.DAT")));
}

// A directory in place of the source is reported as a failure to read, not to open, so the text
// also names the target that wasn't made.
void TestFrmTabforge::sourceThatIsADirectoryReported() {
    TabforgeWindow t;
    QVERIFY(t.show());
    QVERIFY(QDir(t.dir.path()).mkdir(QStringLiteral("GB.TXT")));
    QTest::mouseClick(t.Command2, Qt::LeftButton);
    QCOMPARE(t.messages.size(), std::size_t(1));
    QCOMPARE(t.messages[0].icon, QMessageBox::Critical);
    QCOMPARE(t.messages[0].text, QStringLiteral("无法读取源文件 ") + t.path("GB.TXT") +
                                     QStringLiteral("：这是一个目录，不是文件。没有生成 ") + t.path("GB.DAT") +
                                     QStringLiteral("。"));
    QVERIFY(!QFile::exists(t.path("GB.DAT")));
}

// Every failure the builder reports, in the window's words: the file, the
// reason (the common ones translated, others as the system gives them).
void TestFrmTabforge::failuresInChinese_data() {
    // kind is a BuildFailure::Kind held as an int; reason and removeError are errno values, with 0
    // for no error. removeError tells whether deleting an incomplete target failed too.
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("reason");
    QTest::addColumn<int>("removeError");
    QTest::addColumn<QString>("text");
    using Kind = BuildFailure::Kind;
    QTest::newRow("source missing") << int(Kind::OpenSource) << ENOENT << 0
                                    << QStringLiteral("无法打开源文件 /d/GB.TXT：文件或目录不存在");
    QTest::newRow("source not readable") << int(Kind::OpenSource) << EACCES << 0
                                         << QStringLiteral("无法打开源文件 /d/GB.TXT：没有访问权限");
    QTest::newRow("source read fails") << int(Kind::ReadSource) << EIO << 0
                                       << QStringLiteral(
                                              "无法读取源文件 /d/GB.TXT：输入/输出错误。没有生成 /d/GB.DAT。");
    QTest::newRow("target exists")
        << int(Kind::TargetExists) << 0 << 0
        << QStringLiteral("无法生成 /d/GB.DAT：这个文件已经存在，没有改动。请先删除或移走旧文件，再重新生成。");
    QTest::newRow("directory not writable")
        << int(Kind::CreateTarget) << EACCES << 0 << QStringLiteral("无法创建 /d/GB.DAT：没有访问权限");
    QTest::newRow("read-only file system")
        << int(Kind::CreateTarget) << EROFS << 0 << QStringLiteral("无法创建 /d/GB.DAT：文件系统是只读的");
    // The expected text asks the same error category for its wording at run time, so the row
    // doesn't depend on how the system phrases this error.
    QTest::newRow("reason left as the system gives it")
        << int(Kind::CreateTarget) << EXDEV << 0
        << QStringLiteral("无法创建 /d/GB.DAT：") + QString::fromLocal8Bit(std::generic_category().message(EXDEV));
    QTest::newRow("disk full") << int(Kind::WriteTarget) << ENOSPC << 0
                               << QStringLiteral("无法写入 /d/GB.DAT：磁盘空间不足。不完整的文件已经删除。");
    // Two errors in one text: EFBIG is why the write failed, EPERM why the incomplete file
    // couldn't be deleted. With removeError 0, as in the row above, the text says the file was
    // deleted.
    QTest::newRow("incomplete file stays")
        << int(Kind::WriteTarget) << EFBIG << EPERM
        << QStringLiteral("无法写入 /d/GB.DAT：文件太大。不完整的文件无法删除：不允许这个操作");
}

// Hands the failure straight to the window. The /d paths are only text for the message; no build
// runs on them.
void TestFrmTabforge::failuresInChinese() {
    QFETCH(int, kind);
    QFETCH(int, reason);
    QFETCH(int, removeError);
    QFETCH(QString, text);
    TabforgeWindow t;
    // Zero becomes a default error_code, which tests as false; other values belong to the generic
    // category, where errno numbers have their meaning.
    const auto code = [](int error) {
        return error ? std::error_code(error, std::generic_category()) : std::error_code();
    };
    const bool source = kind == int(BuildFailure::Kind::OpenSource) || kind == int(BuildFailure::Kind::ReadSource);
    // The first path is the file that failed: the source for the open and read kinds, the target
    // for the others. The second path is filled only for ReadSource, whose text names both files.
    t.window.showFailure({BuildFailure::Kind(kind), source ? "/d/GB.TXT" : "/d/GB.DAT", code(reason),
                          kind == int(BuildFailure::Kind::ReadSource) ? "/d/GB.DAT" : "", code(removeError)});
    QCOMPARE(t.messages.size(), std::size_t(1));
    QCOMPARE(t.messages[0].title, title);
    QCOMPARE(t.messages[0].icon, QMessageBox::Critical);
    QCOMPARE(t.messages[0].text, text);
}

// "Build GB" clicked while "Build BIG5" runs: the first pending-events call of
// the BIG5 build runs the whole GB build, which finishes first.
void TestFrmTabforge::clickDuringBuildRunsNestedBuild() {
    TabforgeWindow t;
    QVERIFY(t.show());
    QVERIFY(t.copySource("GB.TXT"));
    QVERIFY(t.copySource("BIG5.TXT"));
    // Queued, so the click waits as an event until something processes events. A direct call would
    // finish the GB build before the BIG5 build had begun, and nothing would be nested.
    QMetaObject::invokeMethod(t.Command2, &QPushButton::click, Qt::QueuedConnection);
    QTest::mouseClick(t.Command1, Qt::LeftButton);

    QCOMPARE(t.messages.size(), std::size_t(2));
    QCOMPARE(t.messages[0].text, completion(t.dir.path(), "GB.DAT"));
    QCOMPARE(t.messages[1].text, completion(t.dir.path(), "BIG5.DAT"));
    // Both files must be whole: the inner build may not disturb the table or the file of the outer
    // one it interrupts.
    QVERIFY(readFile(t.path("GB.DAT")) == readFile(resourceDir + "/GB.DAT"));
    QVERIFY(readFile(t.path("BIG5.DAT")) == readFile(resourceDir + "/BIG5.DAT"));
}

// The keyboard starts on "Build BIG5"; Tab and Shift+Tab go between the two
// buttons, and the focused one is drawn otherwise than before.
void TestFrmTabforge::tabMovesBetweenButtons() {
    TabforgeWindow t;
    QVERIFY(t.showActive());
    QCOMPARE(QApplication::focusWidget(), t.Command1);
    // Taken while the other button has the focus, so the later picture of this same button differs
    // by how the focus is drawn.
    const QImage unfocused = t.Command2->grab().toImage();
    t.key(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), t.Command2);
    QVERIFY(t.Command2->grab().toImage() != unfocused);
    // From the last button Tab wraps round to the first, and Shift+Tab below wraps the other way.
    t.key(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), t.Command1);
    t.key(Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), t.Command2);
    // Moving the focus must not start a build.
    QVERIFY(t.messages.empty());
}

// tabs is the number of Tab presses from the starting focus on "Build BIG5": 0 stays there, 1
// reaches "Build GB". Three keys on two buttons give six rows.
void TestFrmTabforge::keysPressFocusedButton_data() {
    QTest::addColumn<int>("tabs");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("target");
    for (auto [name, key] : {std::pair{"Return", Qt::Key_Return}, {"Enter", Qt::Key_Enter}, {"Space", Qt::Key_Space}}) {
        QTest::addRow("Build BIG5, %s", name) << 0 << int(key) << "BIG5.TXT"
                                              << "BIG5.DAT";
        QTest::addRow("Build GB, %s", name) << 1 << int(key) << "GB.TXT"
                                            << "GB.DAT";
    }
}

void TestFrmTabforge::keysPressFocusedButton() {
    QFETCH(int, tabs);
    QFETCH(int, key);
    QFETCH(QString, source);
    QFETCH(QString, target);
    TabforgeWindow t;
    QVERIFY(t.showActive());
    QVERIFY(t.copySource(source.toLatin1().constData()));
    for (int k = 0; k < tabs; ++k) t.key(Qt::Key_Tab);
    t.key(Qt::Key(key));
    // Exactly one message shows that one key press started one build, not two.
    QCOMPARE(t.messages.size(), std::size_t(1));
    QCOMPARE(t.messages[0].text, completion(t.dir.path(), target.toLatin1().constData()));
    QVERIFY(readFile(t.dir.filePath(target)) == readFile(resourceDir + '/' + target));
}

// Defines main(), which makes the QApplication and runs the slots. The generated file is included
// below because a class with Q_OBJECT that is declared in a .cpp file needs its meta-object code
// in the same file.
QTEST_MAIN(TestFrmTabforge)
#include "tst_frmtabforge.moc"
