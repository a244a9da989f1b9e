#include "cli/Commands.h"

namespace tarnwick::cli {

const char* UsageText() {
  return R"(usage: tarnwick COMMAND ...

  init DB [--demo] [--scale N] [--seed S]
      create the suite's tables in DB; --demo fills them with the demo data set
  import DB TABLE FILE.csv
      load rows of TABLE from CSV whose first line names the columns (all or nothing)
  settle DB [--receipt ID ...] [--where COND] [--issue-where COND] [--reverse]
            [--materials order|bom|manual] [--attach order|inventory] [--period N]
            [--quantity-decimals N] [--max-rows N] [--apply] [--format table|json|csv]
            [--lang zh-CN|en-US] [--operator NAME] [--busy-timeout MS]
      settle (or with --reverse release) the chosen receipts in date order and report them;
      --apply saves each admissible result, one receipt per transaction, waiting up to
      --busy-timeout MS (default 5000) for another operator's; --operator names who settled
  show DB --receipt ID [--materials M] [--attach A] [--period N] [--quantity-decimals N] [--lang L]
      the receipt, its standard materials and its open issue rows, without settling
  messages [--lang zh-CN|en-US] [--format table|json]
      the message catalog, key and text
  demo [--dir DIR] [--lang L]
      create DIR/tarnwick-demo.db when absent and settle its receipts with --apply
  serve DB [--port N] [--bind ADDR] [--idle-minutes N] [--lang L] [--operator NAME]
      the workbench in the browser: prints http://127.0.0.1:PORT/?token=TOKEN to open

  --where and --issue-where are SQL conditions for an operator: --where on om_receipts chooses the
  receipts, --issue-where on recordoutlist narrows the issue list. Exit codes: 0 every receipt
  admissible, 1 some receipt not admissible, 2 bad usage or input, 3 the run stopped part way (the
  database stayed locked; what was applied before is named).
)";
}

}  // namespace tarnwick::cli
