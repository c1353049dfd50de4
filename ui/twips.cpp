/*
 * Scales twips to pixels by a DPI read once, at construction, so a later screen change doesn't
 * reach an existing Twips.
 */
#include "twips.h"

#include <QScreen>
#include <QWidget>

namespace ui {

namespace {
constexpr qreal twipsPerInch = 1440;
constexpr qreal defaultDpi = 96;
}  // namespace

Twips::Twips(const QWidget* widget) : dpiX_(defaultDpi), dpiY_(defaultDpi) {
    if (const QScreen* screen = widget->screen()) {
        dpiX_ = screen->logicalDotsPerInchX();
        dpiY_ = screen->logicalDotsPerInchY();
    }
}

// At 96 DPI, 1700 gives 113.33, so 113.
int Twips::x(int twips) const { return qRound(twips * dpiX_ / twipsPerInch); }

int Twips::y(int twips) const { return qRound(twips * dpiY_ / twipsPerInch); }

}  // namespace ui
