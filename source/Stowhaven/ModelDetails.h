#pragma once

#include <QDateTime>
#include <QString>

class QPixmap;

namespace ModelServer {

/// One stored model of a listing: name, store id, comment, and who checked in which revision when. Entries sort by
/// name alone, in code-unit order, so "Beta" comes before "alpha".
class ModelDetails {
public:
    ModelDetails(const QString& name, const QString& id, const QString& comment)
        : name_(name), id_(id), comment_(comment)
    {
    }
    virtual ~ModelDetails() = default;
    ModelDetails(const ModelDetails&) = default;
    ModelDetails& operator=(const ModelDetails&) = default;

    const QString& getName() const { return name_; }
    const QString& getId() const { return id_; }
    const QString& getComment() const { return comment_; }
    const QDateTime& getDate() const { return date_; }
    const QString& getUser() const { return user_; }
    int getRevisionNumber() const { return revisionNumber_; }
    bool hasResults() const { return hasResults_; }

    void setVersionDetails(int revisionNumber, const QString& user, const QDateTime& date)
    {
        revisionNumber_ = revisionNumber;
        user_ = user;
        date_ = date;
    }
    void setHasResults(bool hasResults) { hasResults_ = hasResults; }

    bool operator<(const ModelDetails& other) const { return name_ < other.name_; }

private:
    QString name_;
    QString id_;
    QString comment_;
    QDateTime date_;
    QString user_;
    int revisionNumber_ = 0;
    bool hasResults_ = false;
};

/// A listed model with its picture for a chooser. The picture is not owned: copies share it, and whoever made the
/// listing keeps the pictures alive for as long as the entries.
class ModelDetailsGUI : public ModelDetails {
public:
    using ModelDetails::ModelDetails;

    QPixmap* getImage() const { return image_; }
    void setImage(QPixmap* image) { image_ = image; }

private:
    QPixmap* image_ = nullptr;
};

} // namespace ModelServer
