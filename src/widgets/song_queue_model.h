#pragma once

#include <QAbstractListModel>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace vexalo {

class SettingsStore;

// The songs waiting their turn ("À suivre"), in order, by title. A title may
// wait more than once. Remembered across runs when given a store.
class SongQueueModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the player screen")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { TitleRole = Qt::UserRole + 1, SongNameRole, ArtistRole };

    explicit SongQueueModel(SettingsStore *store = nullptr, QObject *parent = nullptr);

    int count() const { return int(m_titles.size()); }
    QStringList titles() const { return m_titles; }

    Q_INVOKABLE void add(const QString &title);
    // Rows out of range are ignored.
    Q_INVOKABLE void remove(int row);
    Q_INVOKABLE void move(int from, int to);
    // The first title, taken out of the queue; empty when the queue is.
    QString takeFirst();
    // Drops every title not among these; returns the titles dropped, in order.
    QStringList keepOnly(const QSet<QString> &titles);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    void restore();
    void save();

    QPointer<SettingsStore> m_store;
    QStringList m_titles;
};

} // namespace vexalo
