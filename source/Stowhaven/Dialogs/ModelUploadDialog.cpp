#include "Stowhaven/Dialogs/ModelUploadDialog.h"

#include "EntityModel/ApplicationData.h"
#include "Foundation/Qt/OwnSettings.h"
#include "ModelStore/ModelStoreRoomRestClient.h"
#include "Stowhaven/EditorContext.h"
#include "Stowhaven/Upload/ModelDatabaseImporter.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTextEdit>
#include <QVBoxLayout>

namespace ModelServer {

namespace {

/// Where the dialog's size and place are kept between runs.
QSettings windowSettings()
{
    OwnSettings::makeOrganizationFolder("Orvix");
    return QSettings("Orvix", "Windows");
}

} // namespace

ModelUploadDialog::ModelUploadDialog(QWidget* parent) : QDialog(parent)
{
    setSizeGripEnabled(true);
    setObjectName("Upload Model");
    setWindowTitle(tr("Upload Model"));

    auto* layout = new QVBoxLayout(this);
    auto* nameRow = new QHBoxLayout;
    modelNameLabel = new QLabel(tr("Model Name:"), this);
    modelNameEdit = new QLineEdit(this);
    modelNameEdit->setObjectName("modelNameEdit");
    nameRow->addWidget(modelNameLabel);
    nameRow->addWidget(modelNameEdit);
    layout->addLayout(nameRow);
    lastModifiedByLabel = new QLabel(tr("Last modified by:"), this);
    lastModifiedOnLabel = new QLabel(tr("Last Modified on:"), this);
    latestRevisionLabel = new QLabel(tr("Latest revision:"), this);
    localRevisionLabel = new QLabel(tr("Local revision:"), this);
    for (QLabel* label : {lastModifiedByLabel, lastModifiedOnLabel, latestRevisionLabel, localRevisionLabel})
        layout->addWidget(label);
    layout->addWidget(new QLabel("Comment:", this));
    commentEdit = new QTextEdit(this);
    commentEdit->setObjectName("commentEdit");
    commentEdit->setAcceptRichText(false);
    layout->addWidget(commentEdit);

    auto* resultsRow = new QHBoxLayout;
    includeResultsCheckBox = new QCheckBox(tr("Include Results"), this);
    includeResultsCheckBox->setChecked(true);
    compressResultsCheckBox = new QCheckBox(tr("Compress Results"), this);
    connect(includeResultsCheckBox, &QCheckBox::clicked, compressResultsCheckBox, &QCheckBox::setEnabled);
    resultsRow->addWidget(includeResultsCheckBox);
    resultsRow->addWidget(compressResultsCheckBox);
    layout->addLayout(resultsRow);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    const auto button = [&](const QString& text, const char* name) {
        auto* made = new QPushButton(text, this);
        made->setObjectName(name);
        made->setAutoDefault(false);
        buttons->addWidget(made);
        return made;
    };
    connect(button(tr("Check-in and Close Application"), "closeButton"), &QPushButton::clicked, this,
            &ModelUploadDialog::slot_okAndClose);
    connect(button(tr("Check-in and Return to Model Store"), "returnButton"), &QPushButton::clicked, this,
            &ModelUploadDialog::slot_okAndReturnModelStore);
    connect(button(tr("Check-in and Resume Working"), "resumeButton"), &QPushButton::clicked, this,
            &ModelUploadDialog::slot_ok);
    connect(button(tr("Cancel"), "cancelButton"), &QPushButton::clicked, this, &QDialog::reject);
    layout->addLayout(buttons);

    restoreGeometry(OwnSettings::value(windowSettings(), objectName() + "/geometry").toByteArray());
    EditorContext::setupF1Help(this, {}, RuntimeEnvironment::inDevStudio());
}

ModelUploadDialog::~ModelUploadDialog()
{
    windowSettings().setValue(objectName() + "/geometry", saveGeometry());
}

void ModelUploadDialog::initialise(ModelDatabaseImporter* given)
{
    importer = given;
    QString by, on, latest, local;
    if (importer && importer->getModelDetails(by, on, latest, local)) {
        lastModifiedByLabel->setText(tr("Last modified by") + ": " + by);
        lastModifiedOnLabel->setText(tr("Last modified on") + ": " + on);
        latestRevisionLabel->setText(tr("Latest revision") + ": " + latest);
        localRevisionLabel->setText(tr("Local revision") + ": " + local);
        // A model that is in the store already keeps its name.
        modelNameLabel->hide();
        modelNameEdit->hide();
    } else if (importer)
        modelNameEdit->setText(importer->getModelName());
    const bool results = importer && importer->hasResults();
    for (QCheckBox* box : {includeResultsCheckBox, compressResultsCheckBox}) {
        box->setChecked(results);
        box->setEnabled(results);
    }
}

QString ModelUploadDialog::getModelName() const
{
    return modelNameEdit->text();
}

QString ModelUploadDialog::getComment() const
{
    return commentEdit->toPlainText();
}

bool ModelUploadDialog::includeResults() const
{
    return includeResultsCheckBox->isChecked();
}

bool ModelUploadDialog::compressResults() const
{
    return compressResultsCheckBox->isChecked();
}

void ModelUploadDialog::slot_okAndClose()
{
    additionalActionChoice = DialogChoice::CloseApplication;
    slot_ok();
}

void ModelUploadDialog::slot_okAndReturnModelStore()
{
    additionalActionChoice = DialogChoice::ReturnToModelStore;
    slot_ok();
}

void ModelUploadDialog::slot_ok()
{
    // Hidden by `initialise`, not merely unseen: every child of a dialog that is not on the screen is unseen, and
    // the check would then pass a new model without a name.
    if (modelNameEdit->isHidden()) {
        accept();
        return;
    }
    const QString name = modelNameEdit->text();
    if (name.isEmpty()) {
        QMessageBox::information(this, tr("Enter a model name."), tr("Please enter a name for the model."));
        return;
    }
    QString id, error;
    ModelStoreRoomRestClient* client = importer ? importer->client() : nullptr;
    const bool taken = client && client->hasModel(name, id, error) && !id.isEmpty();
    // A question that the store did not answer is no free name: the user learns why and may try again.
    if (!client || !error.isEmpty()) {
        QMessageBox::information(this, tr("The Model Store did not answer."),
                                 client ? error : tr("There is no connection to the Model Store."));
        return;
    }
    if (taken) {
        QMessageBox::information(this, tr("Enter a unique model name."),
                                 tr("There is already a model in the Model Store with this name. Please enter a "
                                    "unique name for the model."));
        return;
    }
    accept();
}

} // namespace ModelServer
