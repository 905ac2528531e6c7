#pragma once
#include <QString>
#include "core/datetime.h"

// The program's version text.
inline const QString Version = QStringLiteral("3.4.2");

// Every persistent setting, each field named after its INI key, plus four
// run-time values the file does not keep. A plain value type: all zero until
// the settings file is read (the reader supplies the defaults).
struct TDati {
    int MeasTime = 0;
    int UpdateLog = 0;
    QString ComPort;
    // The fixed port's number as the file holds it, kept as written: a text
    // that is no number of a port (ReadSettingsInteger) opens no port.
    QString ComPortIndex;
    int BaudRate = 0;
    bool AutoSearch = false;
    int RefreshWeb = 0;
    QString MainPassword;
    QString UnlockPassword;
    bool ExtView = false;
    QString Username;
    QString MailPassword;
    QString Smtp;
    QString MailPort;
    QString Address;
    bool AuthRequired = false;
    bool ProxyRequired = false;
    QString UrlProxy;
    QString PortProxy;
    bool Useinternal = false;
    bool AutoConnect = false;
    bool AutoReConnect = false;
    QString HttpPort;
    QString Title;
    bool ReqByWeb = false;
    bool TimerA = false;
    bool TimerB = false;
    bool TimerC = false;
    bool TimerD = false;
    int AInput = 0;
    int BInput = 0;
    int CInput = 0;
    int DInput = 0;
    TDateTime TimeAOn = 0;
    bool ProgWeekly = false;
    TDateTime TimeBOn = 0;
    TDateTime TimeBOnLun = 0, TimeBOnMar = 0, TimeBOnMer = 0, TimeBOnGio = 0, TimeBOnVen = 0, TimeBOnSab = 0,
              TimeBOnDom = 0;
    int OnSp = 0;
    int OnSpLun = 0, OnSpMar = 0, OnSpMer = 0, OnSpGio = 0, OnSpVen = 0, OnSpSab = 0, OnSpDom = 0;
    TDateTime TimeBOff = 0;
    TDateTime TimeBOffLun = 0, TimeBOffMar = 0, TimeBOffMer = 0, TimeBOffGio = 0, TimeBOffVen = 0,
              TimeBOffSab = 0, TimeBOffDom = 0;
    int ThPcm = 0;
    TDateTime StartPCMTime = 0;
    bool Enable = false;
    bool EnablePCM = false;
    bool EnableTH = false;
    int OffSp = 0;
    int OffSpLun = 0, OffSpMar = 0, OffSpMer = 0, OffSpGio = 0, OffSpVen = 0, OffSpSab = 0, OffSpDom = 0;
    TDateTime TimeCOn = 0;
    TDateTime TimeDOn = 0;
    TDateTime TimeAOff = 0;
    TDateTime TimeCOff = 0;
    TDateTime TimeDOff = 0;
    bool Anext = false;
    bool Bnext = false;
    bool Cnext = false;
    bool Dnext = false;
    // Labels of the fifteen basic values.
    QString AcVoltage, AcFrequency, PvInputVoltage, PvInputCorrent, BatteryVoltage, BatteryCapacity,
        ChargingCurrent, DischargeCurrent, OutputFrequency, OutputVoltage, OutputApparentPower,
        OutputActivePower, LoadPercent, InverterHeatSinkTemperature, BusVoltage;
    // Labels and units of the nine computed values.
    QString Aux1, Aux2, Aux3, Aux4, Aux5, Aux6, Aux7, Aux8, Aux9;
    QString UnitAux1, UnitAux2, UnitAux3, UnitAux4, UnitAux5, UnitAux6, UnitAux7, UnitAux8, UnitAux9;
    bool Out1 = false, Out2 = false, Out3 = false, Out4 = false, Out5 = false;
    bool Err = false;
    int Frequency = 0;
    unsigned char EachMonth = 0;
    bool LogComputed = false;
    bool LogBasic = false;
    bool LogEvent = false;
    bool LogEnergy = false;
    int Input = 0;
    int Output = 0;
    int ConditionTime = 0;
    bool ConditionArmed = false;   // run time only
    bool ForceON = false;
    int Reboot = 0;
    bool EnableReboot = false;
    double BattVoltageMax = 0, BattVoltageMin = 0, BattCurrentMin = 0, BattCurrentMax = 0, PvCurrentMax = 0,
           InverterTMax = 0, InverterTMin = 0, PvVoltageMax = 0, SolarPowMax = 0, OutPowMax = 0;
    QString TotalEnergyStartDate;
    double FullSolarEnergy = 0;    // run time only
    double FullLineEnergy = 0;     // run time only
    int RepeatEach = 0;
    TDateTime NextReset = 0;       // run time only
    bool AutoreArm = false;
    int NumOfAttempt = 0;
    int Interval = 0;
    int PowerThreshold = 0;
};

// Timer B's own fields of each weekday, Monday (LUN) to Sunday (DOM), with
// the day's key in the log line.
struct TimerBDay {
    const char* key;
    TDateTime TDati::*on;
    int TDati::*onSp;
    TDateTime TDati::*off;
    int TDati::*offSp;
};
inline constexpr TimerBDay kTimerBDays[7] = {
    {"LUN", &TDati::TimeBOnLun, &TDati::OnSpLun, &TDati::TimeBOffLun, &TDati::OffSpLun},
    {"MAR", &TDati::TimeBOnMar, &TDati::OnSpMar, &TDati::TimeBOffMar, &TDati::OffSpMar},
    {"MER", &TDati::TimeBOnMer, &TDati::OnSpMer, &TDati::TimeBOffMer, &TDati::OffSpMer},
    {"GIO", &TDati::TimeBOnGio, &TDati::OnSpGio, &TDati::TimeBOffGio, &TDati::OffSpGio},
    {"VEN", &TDati::TimeBOnVen, &TDati::OnSpVen, &TDati::TimeBOffVen, &TDati::OffSpVen},
    {"SAB", &TDati::TimeBOnSab, &TDati::OnSpSab, &TDati::TimeBOffSab, &TDati::OffSpSab},
    {"DOM", &TDati::TimeBOnDom, &TDati::OnSpDom, &TDati::TimeBOffDom, &TDati::OffSpDom},
};

