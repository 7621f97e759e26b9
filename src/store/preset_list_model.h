#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QPointer>

namespace Tamble {

class Preset;
class PresetStore;

// The saved presets of a store as a list for the windows, one row per preset in list order. It
// follows the store's list and each preset's own changes, and the blurbs follow a language switch.
class PresetListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        PresetRole = Qt::UserRole + 1,
        IdentifierRole,
        NameRole,
        SymbolNameRole,
        SortOrderRole,
        IsFactoryRole,
        ShowsInFinderMenuRole,
        FactoryBlurbRole,
        IsEditableRole,
    };

    explicit PresetListModel(PresetStore *store, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_rows.size()); }

Q_SIGNALS:
    void countChanged();

private:
    void storeChanged();
    void watch(Preset *preset);
    void presetChanged(Preset *preset);

    QPointer<PresetStore> m_store;
    QList<Preset *> m_rows;
};

} // namespace Tamble
