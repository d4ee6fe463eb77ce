#pragma once
// Buttons bound to actions, the way the forms' layouts bind them: a click
// runs the action, and the action's enabled and visible states show on every
// button bound to it. A button is bound to one action at a time; binding it
// again replaces the old link. While an action runs, FiredBy names the button
// that ran it, so an action can read that button's Tag.
#include <QAction>
#include <QPointer>

class QAbstractButton;

namespace ActionBinding {

/// The "Tag" property of the layout's controls; 0 when unset.
int Tag(const QObject *control);
void SetTag(QObject *control, int tag);

/// Binds Button to Action (null: unbinds). The button takes the action's
/// enabled and visible states now and whenever they change; its caption stays.
void Bind(QAbstractButton *button, QAction *action);
/// The action Button is bound to, or null.
QAction *BoundAction(const QAbstractButton *button);

/// The control whose click runs the action now; null when the action was run another way.
QObject *FiredBy();

/// Runs Action as if Control had fired it.
void Fire(QAction *action, QObject *control);

/// Visibility of an action as the layout means it: a hidden action hides its buttons.
void SetVisible(QAction *action, bool visible);

} // namespace ActionBinding
