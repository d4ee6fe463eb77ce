#include "FormWidgets.h"

#include "ActionBinding.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace FormWidgets {

QLabel *Label(QWidget *parent, const QString &name, const QString &text, const QRect &geometry, int pixels,
              Qt::Alignment align)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setGeometry(geometry);
    l->setFont(PixelFont(pixels));
    l->setAlignment(align);
    l->setWordWrap(true);
    return l;
}

QPushButton *Button(QWidget *parent, const QString &name, const QString &text, const QRect &geometry, QAction *action)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setGeometry(geometry);
    b->setFont(PixelFont(20, true));
    b->setFocusPolicy(Qt::NoFocus);
    if (action)
        ActionBinding::Bind(b, action);
    return b;
}

QLineEdit *Edit(QWidget *parent, const QString &name, const QRect &geometry, bool masked)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setGeometry(geometry);
    e->setFont(PixelFont(24));
    if (masked)
        e->setEchoMode(QLineEdit::Password);
    return e;
}

QGroupBox *Group(QWidget *parent, const QString &name, const QString &title, const QRect &geometry)
{
    auto *g = new QGroupBox(title, parent);
    g->setObjectName(name);
    g->setGeometry(geometry);
    g->setFont(PixelFont(20, true));
    return g;
}

} // namespace FormWidgets
