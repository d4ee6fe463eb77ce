#pragma once
// Small makers for the controls of the forms' pages, at design size: a
// caption label, a touch button that never takes the focus from the edit the
// keyboards type into, an entry field and a group box, each with its object
// name and geometry.
#include "ScreenFonts.h"

#include <QRect>
#include <QString>

class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace FormWidgets {

QLabel *Label(QWidget *parent, const QString &name, const QString &text, const QRect &geometry, int pixels = 20,
              Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter);
/// Bound to Action when one is given (its caption stays Text).
QPushButton *Button(QWidget *parent, const QString &name, const QString &text, const QRect &geometry,
                    QAction *action = nullptr);
QLineEdit *Edit(QWidget *parent, const QString &name, const QRect &geometry, bool masked = false);
QGroupBox *Group(QWidget *parent, const QString &name, const QString &title, const QRect &geometry);

} // namespace FormWidgets
