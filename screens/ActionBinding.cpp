#include "ActionBinding.h"

#include <QAbstractButton>
#include <QVariant>

namespace {

constexpr const char *kTag = "Tag";
constexpr const char *kAction = "boundAction";
constexpr const char *kClickLink = "boundClick";
constexpr const char *kChangeLink = "boundChange";
constexpr const char *kSeenEnabled = "boundSeenEnabled";
constexpr const char *kSeenVisible = "boundSeenVisible";

QPointer<QObject> g_firedBy;

void Disconnect(QAbstractButton *button, const char *name)
{
    const QVariant link = button->property(name);
    if (link.canConvert<QMetaObject::Connection>())
        QObject::disconnect(link.value<QMetaObject::Connection>());
    button->setProperty(name, QVariant());
}

// Only the state that changed is passed on, as the layout's action links do:
// a button hidden on its own stays hidden when its action is enabled.
void Follow(QAbstractButton *button, const QAction *action)
{
    const QVariant seenEnabled = button->property(kSeenEnabled);
    const QVariant seenVisible = button->property(kSeenVisible);
    if (!seenEnabled.isValid() || seenEnabled.toBool() != action->isEnabled())
        button->setEnabled(action->isEnabled());
    if (seenVisible.isValid() ? seenVisible.toBool() != action->isVisible() : !action->isVisible())
        button->setVisible(action->isVisible());
    button->setProperty(kSeenEnabled, action->isEnabled());
    button->setProperty(kSeenVisible, action->isVisible());
}

} // namespace

Q_DECLARE_METATYPE(QMetaObject::Connection)

namespace ActionBinding {

int Tag(const QObject *control)
{
    return control ? control->property(kTag).toInt() : 0;
}

void SetTag(QObject *control, int tag)
{
    control->setProperty(kTag, tag);
}

void Bind(QAbstractButton *button, QAction *action)
{
    Disconnect(button, kClickLink);
    Disconnect(button, kChangeLink);
    button->setProperty(kAction, QVariant::fromValue(static_cast<QObject *>(action)));
    button->setProperty(kSeenEnabled, QVariant());
    button->setProperty(kSeenVisible, QVariant());
    if (!action)
        return;
    const QPointer<QAction> target(action);
    const QMetaObject::Connection click = QObject::connect(button, &QAbstractButton::clicked, button, [button, target] {
        if (target)
            Fire(target, button);
    });
    const QMetaObject::Connection change =
        QObject::connect(action, &QAction::changed, button, [button, action] { Follow(button, action); });
    button->setProperty(kClickLink, QVariant::fromValue(click));
    button->setProperty(kChangeLink, QVariant::fromValue(change));
    Follow(button, action);
}

QAction *BoundAction(const QAbstractButton *button)
{
    return qobject_cast<QAction *>(button->property(kAction).value<QObject *>());
}

QObject *FiredBy()
{
    return g_firedBy.data();
}

void Fire(QAction *action, QObject *control)
{
    // Nested runs (an action that fires another) keep their own sender.
    const QPointer<QObject> outer = g_firedBy;
    g_firedBy = control;
    action->trigger();
    g_firedBy = outer;
}

void SetVisible(QAction *action, bool visible)
{
    action->setVisible(visible);
}

} // namespace ActionBinding
