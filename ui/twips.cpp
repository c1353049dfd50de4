#include "twips.h"

#include <QScreen>
#include <QWidget>

namespace ui {

namespace {
constexpr qreal kTwipsPerInch = 1440;
constexpr qreal kDefaultDpi = 96;
}  // namespace

Twips::Twips(const QWidget* widget) : dpiX_(kDefaultDpi), dpiY_(kDefaultDpi) {
    if (const QScreen* screen = widget->screen()) {
        dpiX_ = screen->logicalDotsPerInchX();
        dpiY_ = screen->logicalDotsPerInchY();
    }
}

int Twips::x(int twips) const { return qRound(twips * dpiX_ / kTwipsPerInch); }

int Twips::y(int twips) const { return qRound(twips * dpiY_ / kTwipsPerInch); }

}  // namespace ui
