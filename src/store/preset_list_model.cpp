/*
 * Mirrors the store's preset list as rows and turns each difference between the two into the
 * smallest fitting model signal. A change of the list arrives in storeChanged, which compares the
 * new list with m_rows and inserts, removes or resets; a change inside one preset arrives in
 * presetChanged and refreshes its row. m_rows holds pointers that the store hands out, and data
 * reads through them on each call, so nothing but the order is cached.
 */
#include "store/preset_list_model.h"

#include "platform/localization.h"
#include "store/preset.h"
#include "store/preset_identity.h"
#include "store/preset_store.h"

namespace Tamble {

PresetListModel::PresetListModel(PresetStore *store, QObject *parent)
    : QAbstractListModel(parent), m_store(store), m_rows(store->presets())
{
    for (Preset *preset : std::as_const(m_rows))
        watch(preset);
    connect(store, &PresetStore::presetsChanged, this, &PresetListModel::storeChanged);
    connect(&LanguageNotifier::shared(), &LanguageNotifier::languageDidChange, this, [this] {
        if (!m_rows.isEmpty())
            Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1), {FactoryBlurbRole, NameRole});
    });
}

void PresetListModel::watch(Preset *preset)
{
    // A unique connection keeps a preset that is watched twice from refreshing its row twice per
    // change.
    connect(preset, &Preset::modified, this, &PresetListModel::presetChanged, Qt::UniqueConnection);
}

void PresetListModel::presetChanged(Preset *preset)
{
    // A preset that is not among the rows gives -1 and is passed over.
    const int row = int(m_rows.indexOf(preset));
    if (row >= 0)
        Q_EMIT dataChanged(index(row), index(row));
}

void PresetListModel::storeChanged()
{
    const QList<Preset *> next = m_store->presets();
    if (next == m_rows) {
        // The same presets in the same order: keep the views' selection and scroll position.
        if (!m_rows.isEmpty())
            Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1));
        return;
    }
    // Kept because m_rows is replaced below and countChanged goes out only when the number
    // differs.
    const qsizetype before = m_rows.size();
    // Presets added in one run (new, duplicated, imported) or removed in one run (deleted) keep the
    // views' other rows: thousands imported at the end do not rebuild the rows on screen.
    qsizetype head = 0;
    while (head < m_rows.size() && head < next.size() && m_rows.at(head) == next.at(head))
        ++head;
    // The tail stops where the head ended, so no row is counted in both.
    qsizetype tail = 0;
    while (tail < m_rows.size() - head && tail < next.size() - head
           && m_rows.at(m_rows.size() - 1 - tail) == next.at(next.size() - 1 - tail))
        ++tail;
    // Rows A B C against A B X C give head 2 and tail 1, together the 3 old rows, so only row 2 is
    // inserted.
    if (head + tail == m_rows.size()) {
        beginInsertRows({}, int(head), int(next.size() - tail - 1));
        m_rows = next;
        for (qsizetype i = head; i < next.size() - tail; ++i)
            watch(m_rows.at(i));
        endInsertRows();
    } else if (head + tail == next.size()) {
        // Rows A B C D against A D give head 1 and tail 1, together the 2 new rows, so rows 1 to 2
        // go.
        beginRemoveRows({}, int(head), int(m_rows.size() - tail - 1));
        for (qsizetype i = head; i < m_rows.size() - tail; ++i)
            disconnect(m_rows.at(i), &Preset::modified, this, &PresetListModel::presetChanged);
        m_rows = next;
        endRemoveRows();
    } else {
        // A reordering such as A B C to B A C fits neither case.
        beginResetModel();
        for (Preset *preset : std::as_const(m_rows))
            disconnect(preset, &Preset::modified, this, &PresetListModel::presetChanged);
        m_rows = next;
        for (Preset *preset : std::as_const(m_rows))
            watch(preset);
        endResetModel();
    }
    if (before != m_rows.size())
        Q_EMIT countChanged();
}

int PresetListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant PresetListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Preset *preset = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return preset->name();
    case PresetRole:
        // The variant carries a plain Preset pointer, the type views ask for, hence the cast.
        return QVariant::fromValue(const_cast<Preset *>(preset));
    case IdentifierRole:
        return PresetIdentity::text(preset->id());
    case SymbolNameRole:
        return preset->symbolName();
    case SortOrderRole:
        return preset->sortOrder();
    case IsFactoryRole:
        return preset->isFactory();
    case ShowsInFinderMenuRole:
        return preset->showsInFinderMenu();
    case FactoryBlurbRole:
        return preset->factoryBlurb();
    case IsEditableRole:
        return PresetStore::isEditable(preset);
    default:
        return {};
    }
}

QHash<int, QByteArray> PresetListModel::roleNames() const
{
    return {
        {PresetRole, "preset"},
        {IdentifierRole, "identifier"},
        {NameRole, "name"},
        {SymbolNameRole, "symbolName"},
        {SortOrderRole, "sortOrder"},
        {IsFactoryRole, "isFactory"},
        {ShowsInFinderMenuRole, "showsInFinderMenu"},
        {FactoryBlurbRole, "factoryBlurb"},
        {IsEditableRole, "isEditable"},
    };
}

} // namespace Tamble
