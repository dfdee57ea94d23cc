/*
 * Returns the usage texts as fixed strings, one for the whole program and one for each command,
 * picked by a switch. Nothing is read from the parser or the tasks, so the defaults, ranges and
 * exit codes quoted here have to be edited by hand when the code behind them changes. Printing is
 * left to the caller.
 */
#include "helptext.h"

namespace HelpText {

QString program() {
    // One literal in many adjacent pieces joined at compile time, so a row ends only where a piece
    // carries a newline. The scan row shows it: its first piece stops after 0X02, and the next
    // piece finishes the row.
    return QStringLiteral(
        "用法: axelon-cli [--channel usb1|usb2|usb3|0x51…] [--bitrate 1M|500K|250K|125K]\n"
        "                 [--adapter 插件:设备] [--json] [--verbose] 命令\n"
        "\n"
        "命令:\n"
        "  scan [--timeout MS]                     扫描总线上的电机，按 ID 升序列出（\"0X01 0X02 "
        "…\"）\n"
        "  info --id N                             版本号、产品信息和基本参数\n"
        "  flash --id N[,M…] FILE                  通过 Bootloader 升级固件，直到验证结束\n"
        "  calibrate --id N[,M…]                   生产标定，逐项显示状态\n"
        "  config dump --id N [-o FILE]            以 JSON 导出电机配置（无 -o 时写到标准输出）\n"
        "  config restore --id N FILE [--dry-run]  列出差异，写入、保存并读回校验\n"
        "  config clone --from N --to M[,K…]       导出 N 的配置并恢复到每个目标\n"
        "  send ID#HEX                             发送一帧（candump 格式，如 123#11223344）\n"
        "  record FILE [--seconds S]               把总线录制为 .log / .trc / .csv（按扩展名）\n"
        "\n"
        "全局选项:\n"
        "  --channel   适配器通道（默认 usb1）\n"
        "  --bitrate   波特率（默认 1M）\n"
        "  --adapter   改用 Qt CAN 总线插件的设备，如 socketcan:can0、virtualcan:can0；\n"
        "              不能与 --channel 同用。socketcan 的波特率由系统设置\n"
        "              （ip link set can0 up type can bitrate 1000000），不接受 --bitrate\n"
        "  --json      标准输出每行一个 JSON 对象：事件和结果\n"
        "  --verbose   显示各组件的调试信息\n"
        "  --help      本帮助；放在命令后显示该命令的帮助\n"
        "\n"
        "退出码:\n"
        "  0 完成  1 用法或输入文件错误  2 适配器或通道故障  3 无电机或无应答\n"
        "  4 电机报告失败  5 校验失败（读回值不符，或升级验证未通过）\n"
        "\n"
        "错误信息写到标准错误；在终端上，长时间的操作显示一行进度（管道上不显示）。\n");
}

QString command(CliCommand command) {
    // There is no default case, so a compiler that warns about unhandled enumerators can point out
    // a new command that has no text.
    switch (command) {
    case CliCommand::None:
        return program();
    case CliCommand::Scan:
        // ScanTask hands args.timeoutMs on without checking it, so the range given here has to
        // hold before the task runs.
        return QStringLiteral(
            "用法: axelon-cli [全局选项] scan [--timeout MS]\n"
            "\n"
            "向 0x3FF 广播 ID 查询，等待 MS 毫秒（默认 300，1…60000），按升序列出应答的电机:\n"
            "  0X01 0X02 0X03\n"
            "无电机应答时退出码为 3。\n");
    case CliCommand::Info:
        // The last sentence describes InfoTask::end(): one missing value is enough for that exit
        // code, though the values that did arrive are still printed.
        return QStringLiteral("用法: axelon-cli [全局选项] info --id N\n"
                              "\n"
                              "读取电机 N（1…127）的版本号、产品信息和基本参数（极对数、减速比、\n"
                              "电感、电阻、力矩常数）。有参数未应答时退出码为 3。\n");
    case CliCommand::Flash:
        return QStringLiteral(
            "用法: axelon-cli [全局选项] flash --id N[,M…] FILE\n"
            "\n"
            "与图形界面相同的 Bootloader 升级：连接检查、跳转 Loader、准备、传输、\n"
            "完成、跳转 App、验证。多个 ID（如 1,2,3 或 1-4）在同一总线上同时升级，\n"
            "每台单独验证，退出码取最差的一台；终端上每台电机一行进度。\n"
            "FILE 在连接总线之前检查（普通文件，不为空，不超过 64 MB）。\n");
    case CliCommand::Calibrate:
        return QStringLiteral(
            "用法: axelon-cli [全局选项] calibrate --id N[,M…]\n"
            "\n"
            "运行生产标定，逐项显示状态。标定失败时退出码为 4，电机无应答时为 3。\n");
    case CliCommand::ConfigDump:
        return QStringLiteral(
            "用法: axelon-cli [全局选项] config dump --id N [-o FILE]\n"
            "\n"
            "读取电机 N 的全部配置，写成 JSON 文档（\"format\": \"axelon-motor-config\"）。\n");
    case CliCommand::ConfigRestore:
        return QStringLiteral("用法: axelon-cli [全局选项] config restore --id N FILE [--dry-run]\n"
                              "\n"
                              "先列出差异（组、字段、电机的值 → 文件的值），再只写入有差异的组，\n"
                              "保存，最后全部读回；读回值不符时退出码为 5 并列出字段。\n"
                              "--dry-run 列出差异后即停止。\n");
    case CliCommand::ConfigClone:
        return QStringLiteral("用法: axelon-cli [全局选项] config clone --from N --to M[,K…]\n"
                              "\n"
                              "导出电机 N 的配置，依次恢复到每个目标电机；退出码取最差的一台。\n");
    case CliCommand::Send:
        return QStringLiteral(
            "用法: axelon-cli [全局选项] send ID#HEX\n"
            "\n"
            "发送一帧数据帧，candump 格式：3 位 ID 为标准帧（123#11223344），\n"
            "8 位为扩展帧（12345678#AA），数据 0…8 字节，可用点分隔（123#11.22）。\n");
    case CliCommand::Record:
        // RecordTask::check() names the same three extensions in its error message, so a new
        // format changes both texts.
        return QStringLiteral(
            "用法: axelon-cli [全局选项] record FILE [--seconds S]\n"
            "\n"
            "把总线上收到的每一帧录制到 FILE，格式由扩展名决定：.log（candump -L）、\n"
            ".trc（PCAN 2.1）、.csv（python-can）。录制 S 秒，或直到 Ctrl-C。\n");
    }
    // Reached only when the value matches no case; the general text is then the answer.
    return program();
}

} // namespace HelpText
