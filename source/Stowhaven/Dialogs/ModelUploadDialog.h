#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QTextEdit;

namespace ModelServer {

class ModelDatabaseImporter;

/// What the host application does after a check-in. The values are those of the dialog's buttons.
namespace ModelServerClientInterface {
enum class DialogChoice : std::int32_t { CloseApplication = 0, ReturnToModelStore = 1, ResumeWorking = 2 };
}

/// The modal dialog in which a user checks a model in to the model store: what the store knows of it, a name when it
/// is new there, a comment, whether its results go along, and three check-in buttons that differ in what the host
/// does afterwards. It uploads nothing itself; it only asks the store whether a new name is free.
class ModelUploadDialog : public QDialog {
    Q_OBJECT

public:
    using DialogChoice = ModelServerClientInterface::DialogChoice;

    explicit ModelUploadDialog(QWidget* parent = nullptr);
    ~ModelUploadDialog() override;

    void initialise(ModelDatabaseImporter* importer);

    QString getModelName() const;
    QString getComment() const;
    bool includeResults() const;
    /// Also while the box is disabled.
    bool compressResults() const;
    DialogChoice getAdditionalActionChoice() const { return additionalActionChoice; }

public slots:
    void slot_okAndClose();
    void slot_okAndReturnModelStore();
    void slot_ok();

private:
    ModelDatabaseImporter* importer = nullptr;
    QLabel* lastModifiedByLabel;
    QLabel* lastModifiedOnLabel;
    QLabel* localRevisionLabel;
    QLabel* latestRevisionLabel;
    QTextEdit* commentEdit;
    QLabel* modelNameLabel;
    QLineEdit* modelNameEdit;
    QCheckBox* includeResultsCheckBox;
    QCheckBox* compressResultsCheckBox;
    DialogChoice additionalActionChoice = DialogChoice::ResumeWorking;
};

} // namespace ModelServer
