/*
 * Keeps a tag's name in a string node that the tag creates for itself and owns, so reading and
 * setting the name both go through that node; owner and line edit are only referred to, the latter
 * through a QPointer.
 */
#include "scene/kztagbase.h"

#include "scene/kznodetype.h"
#include "scene/kzstringnode.h"

#include <QLineEdit>

KZTagBase::KZTagBase()
    : m_name(std::make_unique<KZStringNode>(this))
{
    setNodeType(N_TAG);
    m_name->setObjectName(QStringLiteral("tag_name"));
}

KZTagBase::~KZTagBase() = default;

void KZTagBase::setOwner(KZNode *owner)
{
    m_owner = owner;
}

KZNode *KZTagBase::owner() const
{
    return m_owner;
}

std::unique_ptr<KZTagBase> KZTagBase::clone(KZContainerNode *target) const
{
    Q_UNUSED(target)
    return nullptr;
}

QString KZTagBase::name() const
{
    return m_name->data();
}

void KZTagBase::setName(const QString &name)
{
    m_name->setData(name);
}

QLineEdit *KZTagBase::editor() const
{
    return m_editor.data();
}

void KZTagBase::setEditor(QLineEdit *editor)
{
    m_editor = editor;
}
