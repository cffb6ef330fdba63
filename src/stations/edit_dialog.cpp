/*
 * A styled form dialog with two line edits and a genre combo: the constructor fills the widgets
 * from the given texts, and get_data reads them back as they stand when it is called.
 */
#include "edit_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>

namespace {

// Set on the dialog as a whole, so its labels, fields and buttons all take these colours.
const QString DIALOG_STYLE = QStringLiteral(
    "QDialog { background-color: #19212a; color: #eef2f4; }"
    "QLabel { color: #eef2f4; font-size: 13px; }"
    "QLineEdit, QComboBox { background-color: #11171d; color: #eef2f4; border: 1px solid #343f4b; "
    "padding: 4px; border-radius: 4px; min-height: 20px; font-size: 13px; }"
    "QPushButton { background-color: #27323d; color: #eef2f4; border: 1px solid #343f4b; "
    "padding: 5px 15px; border-radius: 4px; }"
    "QPushButton:hover { background-color: #38444f; }");

} // namespace

EditDialog::EditDialog(const QString& name, const QString& url, const QString& genre,
                       QWidget* parent)
    : QDialog(parent)
    , name_edit(new QLineEdit(name, this))
    , url_edit(new QLineEdit(url, this))
    , genre_combo(new QComboBox(this))
    , buttons(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this)) {
    setWindowTitle(QStringLiteral("Düzenle"));
    resize(350, 160);
    setStyleSheet(DIALOG_STYLE);

    // Matching is exact and case-sensitive, so a stored "pop" is not matched to "Pop".
    genre_combo->addItems(nuvelta::GENRES);
    genre_combo->setCurrentIndex(0);
    // An unknown genre leaves "Genel" selected.
    if (const int match = genre_combo->findText(genre, Qt::MatchExactly | Qt::MatchCaseSensitive);
        match >= 0)
        genre_combo->setCurrentIndex(match);

    auto* form = new QFormLayout(this);
    form->addRow(QStringLiteral("Adı:"), name_edit);
    form->addRow(QStringLiteral("URL:"), url_edit);
    form->addRow(QStringLiteral("Tür:"), genre_combo);
    form->addRow(buttons);

    // OK and Cancel end the dialog's exec() with Accepted or Rejected.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// The combo is not editable and holds only GENRES, so the genre returned is always one of them.
StationFields EditDialog::get_data() const {
    return {name_edit->text(), url_edit->text(), genre_combo->currentText()};
}
