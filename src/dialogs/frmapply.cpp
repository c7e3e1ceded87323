#include "dialogs/frmapply.h"

#include "database/jsonvalue.h"
#include "dialogs/dialogkeys.h"
#include "dialogs/editordialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace {

constexpr qint64 ServerType = 2;
constexpr qint64 FolderType = 3;

void copyCard(const JsonValue &card, JsonValue &entry)
{
    for (const char16_t *member : {u"user", u"password", u"description"})
        entry.ForcePath(member)->SetAsString(card.ValueByName(member, QString()));
}

} // namespace

void ApplyIDCard(const JsonValue &card, JsonValue &target, bool intoFolders)
{
    const JsonValue *entries = target.ItemByName(u"data");
    if (!entries)
        return;
    for (const auto &entry : *entries) {
        const qint64 type = entry->IntByName(u"type", 0);
        if (type == ServerType) {
            copyCard(card, *entry);
        } else if (type == FolderType && intoFolders) {
            if (const JsonValue *folderEntries = entry->ItemByName(u"data"))
                for (const auto &inner : *folderEntries)
                    copyCard(card, *inner);
        }
    }
}

TfrmApply::TfrmApply(QWidget *owner)
    : QDialog(owner)
{
    setObjectName(QStringLiteral("frmApply"));
    setWindowTitle(QString::fromLatin1(HintText));

    auto *lbl1 = new QLabel(QStringLiteral("选择用户"));
    lbl1->setObjectName(QStringLiteral("lbl1"));
    cbbCard = new QComboBox;
    cbbCard->setObjectName(QStringLiteral("cbbCard"));
    cbbCard->setEditable(true);
    // Typed text chooses among the cards; it never becomes a new entry.
    cbbCard->setInsertPolicy(QComboBox::NoInsert);
    lbl1->setBuddy(cbbCard);
    chkSubfolders = new QCheckBox(QStringLiteral("应用到文件夹"));
    chkSubfolders->setObjectName(QStringLiteral("chkSubfolders"));

    QHBoxLayout *buttons = MakeOkCancelRow(this, btnOK, btnCancel);

    auto *layout = new QGridLayout(this);
    layout->addWidget(lbl1, 0, 0);
    layout->addWidget(cbbCard, 0, 1);
    layout->addWidget(chkSubfolders, 1, 1);
    layout->setColumnStretch(1, 1);
    layout->setRowStretch(2, 1);
    layout->addLayout(buttons, 3, 0, 1, 2);

    InstallOkCancelKeys(this, btnOK, btnCancel);
    MakeFixedDialog(this, QSize(285, 169));
    cbbCard->setFocus();
}

void TfrmApply::FillFromItems(const JsonValue &idCards, const JsonValue &target)
{
    setWindowTitle(QString::fromLatin1(HintText) + target.ValueByName(u"title", QString()));
    cbbCard->clear();
    m_cards.clear();
    if (const JsonValue *cards = idCards.ItemByName(u"data")) {
        for (const auto &card : *cards) {
            cbbCard->addItem(card->ValueByName(u"title", QString()));
            m_cards.append(card.get());
        }
    }
    cbbCard->setCurrentIndex(m_cards.isEmpty() ? -1 : 0);
}

const JsonValue *TfrmApply::SelectedCard() const
{
    const QString text = cbbCard->currentText();
    const int current = cbbCard->currentIndex();
    if (current >= 0 && current < m_cards.size() && cbbCard->itemText(current) == text)
        return m_cards[current];
    const int typed = cbbCard->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    return typed >= 0 && typed < m_cards.size() ? m_cards[typed] : nullptr;
}

bool TfrmApply::StoreToTarget(JsonValue &target) const
{
    const JsonValue *card = SelectedCard();
    if (!card)
        return false;
    ApplyIDCard(*card, target, chkSubfolders->isChecked());
    return true;
}

bool ShowApplyIDCard(QWidget *owner, JsonValue &idCards, JsonValue &target)
{
    TfrmApply dialog(owner);
    dialog.FillFromItems(idCards, target);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    return dialog.StoreToTarget(target);
}
