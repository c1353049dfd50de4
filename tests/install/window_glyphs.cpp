// window_glyphs: opens each window on the current platform (offscreen in the
// tests) with a Chinese text in it and checks that the fonts it draws with,
// after fontconfig's fallbacks, have a glyph for every character. Prints
// each missing one with the font tried, and exits 1 if there is any.
#include <Resource/frmTabforge.h>
#include <demo/frmDemo.h>

#include <QApplication>
#include <QDir>
#include <QGlyphRun>
#include <QPlainTextEdit>
#include <QRawFont>
#include <QTextLayout>
#include <cstdio>

namespace {

// The characters of `text` that `font` draws as the missing glyph (index 0).
int missingGlyphs(const char* window, const QFont& font, const QString& text) {
    int missing = 0;
    for (const char32_t c : text.toUcs4()) {
        const QString one = QString::fromUcs4(&c, 1);
        QTextLayout layout(one, font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        for (const QGlyphRun& run : layout.glyphRuns()) {
            for (const quint32 glyph : run.glyphIndexes()) {
                if (glyph != 0) continue;
                std::fprintf(stderr, "window_glyphs: %s draws U+%04X %s as an empty box (font %s)\n", window,
                             unsigned(c), one.toUtf8().constData(), run.rawFont().familyName().toUtf8().constData());
                ++missing;
            }
        }
    }
    return missing;
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QString text = QString::fromUtf8("他的头发很长。他的頭髮很長。国國");

    frmDemo demo;
    auto* box = demo.findChild<QPlainTextEdit*>();
    if (!box) {
        std::fprintf(stderr, "window_glyphs: Demo has no text box\n");
        return 1;
    }
    box->setPlainText(text);
    demo.show();
    frmTabforge tabforge(QDir::tempPath());
    tabforge.show();

    int missing = missingGlyphs("Demo", box->font(), box->toPlainText());
    missing += missingGlyphs("Tabforge", tabforge.font(), text);
    if (missing == 0)
        std::printf("window_glyphs: both windows draw every character of %s\n", text.toUtf8().constData());
    return missing == 0 ? 0 : 1;
}
