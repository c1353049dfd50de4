// Twips (1/1440 inch), the unit the windows are designed in, turned into Qt
// logical pixels through the logical DPI of a screen: 15 twips a pixel at
// 96 DPI.
#pragma once

#include <QRect>
#include <QSize>

class QWidget;

namespace ui {

class Twips {
public:
    // The scale of the screen `widget` is on (the primary screen while it has
    // none of its own); 96 DPI when the application has no screen at all.
    explicit Twips(const QWidget* widget);
    // A scale of `dpiX` by `dpiY` logical dots per inch.
    Twips(qreal dpiX, qreal dpiY) : dpiX_(dpiX), dpiY_(dpiY) {}

    // A horizontal (x) or vertical (y) length or position in twips, in
    // pixels rounded to the nearest (halves away from zero).
    int x(int twips) const;
    int y(int twips) const;

    // A size, and a rectangle given as left, top, width and height, each
    // value rounded alone as by x() and y().
    QSize size(int width, int height) const { return {x(width), y(height)}; }
    QRect rect(int left, int top, int width, int height) const { return {x(left), y(top), x(width), y(height)}; }

private:
    qreal dpiX_;
    qreal dpiY_;
};

}  // namespace ui
