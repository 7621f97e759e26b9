#include "quick_harness.h"

#include "support/test_support.h"
#include "ui/ui_kit.h"

#include <QAccessible>
#include <QQmlComponent>
#include <QSGRendererInterface>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <malloc.h>

namespace Tamble::Testing {

QuickHarness::QuickHarness(const QString &body, QSize size, const std::function<void(QQmlEngine &)> &prepare)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    UiKit::install(m_engine);
    if (prepare)
        prepare(m_engine);
    m_window = std::make_unique<QQuickWindow>();
    m_window->resize(size);
    // Not the white of a light surface, so edges and corners can be told from the window.
    m_window->setColor(QColor(0x80, 0x80, 0x80));
    const QString source = QStringLiteral("import QtQuick\nimport QtQuick.Layouts\nimport Tamble.UI\n") + body;
    QQmlComponent component(&m_engine);
    component.setData(source.toUtf8(), QUrl(QStringLiteral("file:///harness/Harness.qml")));
    QObject *created = component.create();
    if (!created) {
        m_errors = component.errorString();
        return;
    }
    m_root = qobject_cast<QQuickItem *>(created);
    if (!m_root) {
        delete created;
        m_errors = QStringLiteral("the root is not an item");
        return;
    }
    m_root->setParentItem(m_window->contentItem());
    m_window->show();
    if (!QTest::qWaitForWindowExposed(m_window.get()))
        m_errors = QStringLiteral("the window was never exposed");
    // The pointer may still stand where an earlier window had it.
    leave();
}

QuickHarness::~QuickHarness()
{
    delete m_root.data();
    m_window.reset();
}

QQuickItem *QuickHarness::item(const QString &objectName) const
{
    if (!m_root)
        return nullptr;
    if (m_root->objectName() == objectName)
        return m_root;
    // Through the visual tree, where repeated items live, from the window's content item: popups
    // keep their items under its overlay, not under the root.
    std::function<QQuickItem *(QQuickItem *)> search = [&](QQuickItem *item) -> QQuickItem * {
        if (item->objectName() == objectName)
            return item;
        for (QQuickItem *child : item->childItems()) {
            if (QQuickItem *found = search(child))
                return found;
        }
        if (auto *found = item->findChild<QQuickItem *>(objectName, Qt::FindDirectChildrenOnly))
            return found;
        return nullptr;
    };
    return search(m_window->contentItem());
}

QVariant QuickHarness::property(const QString &objectName, const char *name) const
{
    QQuickItem *found = item(objectName);
    return found ? found->property(name) : QVariant();
}

QColor QuickHarness::color(const QString &objectName, const char *name) const
{
    return property(objectName, name).value<QColor>();
}

QImage QuickHarness::grab()
{
    processEvents();
    return m_window->grabWindow();
}

double QuickHarness::heapKbPerItem(const char *countProperty, int warmUp, int count)
{
    m_root->setProperty(countProperty, warmUp);
    grab();
    m_root->setProperty(countProperty, 0);
    grab();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const size_t before = mallinfo2().uordblks;
    m_root->setProperty(countProperty, count);
    grab();
    processEvents();
    return (double(mallinfo2().uordblks) - double(before)) / 1024 / count;
}

QPoint QuickHarness::centre(QQuickItem *item) const
{
    return sceneCentre(item);
}

void QuickHarness::hover(QQuickItem *item)
{
    // Two moves: the first one may only bring the pointer into the window.
    QTest::mouseMove(m_window.get(), centre(item) + QPoint(1, 0));
    QTest::mouseMove(m_window.get(), centre(item));
    processEvents();
}

void QuickHarness::leave()
{
    // Two moves again, so the window sees a move even when the pointer already stood there.
    QTest::mouseMove(m_window.get(), QPoint(m_window->width() - 2, m_window->height() - 2));
    QTest::mouseMove(m_window.get(), QPoint(m_window->width() - 1, m_window->height() - 1));
    processEvents();
}

void QuickHarness::click(QQuickItem *item)
{
    QTest::mouseClick(m_window.get(), Qt::LeftButton, Qt::NoModifier, centre(item));
    processEvents();
}

void QuickHarness::press(QQuickItem *item)
{
    QTest::mousePress(m_window.get(), Qt::LeftButton, Qt::NoModifier, centre(item));
    processEvents();
}

void QuickHarness::release(QQuickItem *item)
{
    QTest::mouseRelease(m_window.get(), Qt::LeftButton, Qt::NoModifier, centre(item));
    processEvents();
}

QPoint sceneCentre(QQuickItem *item)
{
    // A layout places its items on its next polish: an item just shown may still stand where it
    // was hidden, and a click there lands on whatever else is at that place.
    for (QQuickItem *placed = item; placed; placed = placed->parentItem()) {
        if (QQuickTest::qIsPolishScheduled(placed))
            QQuickTest::qWaitForPolish(placed, 5000);
    }
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

void typeText(QQuickWindow &window, const QString &text)
{
    for (QChar c : text)
        QTest::keyClick(&window, c.toLatin1());
    processEvents();
}

QList<QQuickItem *> descendants(QQuickItem *item)
{
    QList<QQuickItem *> out;
    for (QQuickItem *child : item->childItems()) {
        out.append(child);
        out.append(descendants(child));
    }
    return out;
}

QAccessibleInterface *accessible(QQuickItem *item)
{
    QAccessible::setActive(true);
    return QAccessible::queryAccessibleInterface(item);
}

QList<QQuickItem *> shownComboBoxes(QQuickItem *item)
{
    QList<QQuickItem *> out;
    for (QQuickItem *found : descendants(item)) {
        QAccessibleInterface *spoken = found->isVisible() ? accessible(found) : nullptr;
        if (spoken && spoken->role() == QAccessible::ComboBox)
            out.append(found);
    }
    return out;
}

QString accessibleName(QQuickItem *item)
{
    QAccessibleInterface *spoken = accessible(item);
    return spoken ? spoken->text(QAccessible::Name) : QString();
}

} // namespace Tamble::Testing
