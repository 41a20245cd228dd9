#pragma once
// One module found by detection, with its answer's fields.

#include <QString>
#include <cstdint>

class TDetectNode;

// The list a detected module is kept in (the I/O object).
class TDetectNodeOwner {
  public:
    // Position of Node in the list; negative when it is not listed.
    virtual int32_t NodeIndex(const TDetectNode* Node) const = 0;

  protected:
    ~TDetectNodeOwner() = default;
};

class TDetectNode {
  public:
    explicit TDetectNode(TDetectNodeOwner* Owner = nullptr) : m_pParent(Owner) {}

    TDetectNodeOwner* Parent() const { return m_pParent; }
    // Position in the parent's list; 0 when not listed.
    int32_t Index() const;

    const QString& ModulType() const { return m_strModulType; }
    void SetModulType(const QString& Value) { m_strModulType = Value; }
    const QString& Version() const { return m_strVersion; }
    void SetVersion(const QString& Value) { m_strVersion = Value; }
    const QString& MURIXVersion() const { return m_strMURIXVer; }
    void SetMURIXVersion(const QString& Value) { m_strMURIXVer = Value; }
    const QString& Date() const { return m_strDate; }
    void SetDate(const QString& Value) { m_strDate = Value; }

    int32_t ModulNOInt() const { return m_nModulNO; }
    int32_t TargetIDInt() const { return m_nTargetID; }
    int32_t NodeTypAsInt() const { return m_nNodeTyp; }

    // Text views of the numbers. Writing an empty text changes nothing; a
    // text that is not a number ("$" or "0x" mark hex) gives 0.
    QString ModulNO() const;
    void SetModulNO(const QString& Value);
    QString TargetID() const;
    void SetTargetID(const QString& Value);
    QString NodeTyp() const;
    void SetNodeTyp(const QString& Value);

    int32_t CountOfConfig() const { return m_nConfigCnt; }
    void SetCountOfConfig(int32_t Value) { m_nConfigCnt = Value; }
    bool Target() const { return m_fTarget; }
    void SetTarget(bool Value) { m_fTarget = Value; }

  private:
    TDetectNodeOwner* m_pParent = nullptr;
    QString m_strModulType;
    QString m_strVersion;
    QString m_strMURIXVer;
    QString m_strDate;
    int32_t m_nModulNO = -1;
    int32_t m_nTargetID = -1;
    int32_t m_nNodeTyp = 0;
    int32_t m_nConfigCnt = 0;
    bool m_fTarget = false;
};

namespace records {

// Integer text with optional sign and "$" or "0x" hex prefix; 0 when the
// text is not such a number or does not fit 32 bits.
int32_t TextToIntDef0(const QString& Text);

} // namespace records
