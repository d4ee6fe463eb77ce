/*
 * Keeps validators and dispensers in two separate lists of name and builder pairs, so the same
 * name may stand in both. Registration must come before creation: the Create methods look the name
 * up and call the stored builder, handing over the statistics object.
 */
#include "DeviceFactory.h"

#include <QStringList>

TDeviceFactory DeviceFactory;

namespace {

// The search is linear and ignores letter case; since registration uses it too, names differing
// only in case cannot both be in one list.
template <class List> int IndexOf(const List &list, const QString &name)
{
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].first.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

template <class List> QStringList Names(const List &list)
{
    QStringList names;
    for (const auto &item : list)
        names << item.first;
    return names;
}

} // namespace

int TDeviceFactory::RegisterValidator(const QString &name, TValidatorClass cls)
{
    // An empty builder is refused here because calling an empty std::function later would throw. A
    // taken name keeps its first builder.
    if (!cls || IndexOf(m_validators, name) >= 0)
        return -1;
    m_validators.emplace_back(name, std::move(cls));
    return int(m_validators.size()) - 1;
}

int TDeviceFactory::RegisterDispenser(const QString &name, TDispenserClass cls)
{
    if (!cls || IndexOf(m_dispensers, name) >= 0)
        return -1;
    m_dispensers.emplace_back(name, std::move(cls));
    return int(m_dispensers.size()) - 1;
}

std::unique_ptr<TCustomBillValidator> TDeviceFactory::CreateValidator(const QString &name,
                                                                      std::unique_ptr<TBillStat> stat)
{
    const int i = IndexOf(m_validators, name);
    if (i < 0)
        return nullptr;
    // A null stat is passed on as it is; the builder decides what that means.
    return m_validators[size_t(i)].second(std::move(stat));
}

std::unique_ptr<TCustomDispenser> TDeviceFactory::CreateDispenser(const QString &name,
                                                                  std::unique_ptr<TDispenserStatStorage> storage)
{
    const int i = IndexOf(m_dispensers, name);
    if (i < 0)
        return nullptr;
    return m_dispensers[size_t(i)].second(std::move(storage));
}

QStringList TDeviceFactory::Validators() const { return Names(m_validators); }
QStringList TDeviceFactory::Dispensers() const { return Names(m_dispensers); }
