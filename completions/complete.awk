# The candidates for the word under the cursor of a zorvane command line, one
# a line. The completion script of each shell embeds this program and passes
# it the words up to and including the current one:
#   awk -f complete.awk zorvane WORD... CURRENT
# Nothing printed means "complete file names". Command words come from the
# help.json that the application leaves in its CLI folder, so they complete
# while the application is not running. The folder is found by the same rules
# as the relay finds it. This text is embedded in single quotes: it holds none.

# Lexical cleaning, as the relay joins paths: repeated and trailing "/" and
# "." go, ".." takes the element before it (never above the root).
function clean(path,    parts, n, i, depth, out, stack, abs) {
  abs = substr(path, 1, 1) == "/"
  n = split(path, parts, "/")
  depth = 0
  for (i = 1; i <= n; i++) {
    if (parts[i] == "" || parts[i] == ".") continue
    if (parts[i] == ".." && depth > 0 && stack[depth] != "..") { depth--; continue }
    if (parts[i] == ".." && abs) continue
    stack[++depth] = parts[i]
  }
  out = ""
  for (i = 1; i <= depth; i++) out = out (i > 1 ? "/" : "") stack[i]
  if (abs) return "/" out
  return out == "" ? "." : out
}

# MUROX_CLI_USERDATA as it is; else the per-user configuration folder (macOS:
# $HOME/Library/Application Support; elsewhere $XDG_CONFIG_HOME when it is
# absolute, else $HOME/.config) with Zorvane below it, when that folder is
# absolute; "" when there is none. The rule is that of the relay (userDataDir
# in src/data_folder.cc), copied here and in tools/zorvane-ssh: all three are
# tested against the cases of testdata/data_folder.txt.
function dataFolder(    os, config, home) {
  if (ENVIRON["MUROX_CLI_USERDATA"] != "") return ENVIRON["MUROX_CLI_USERDATA"]
  "uname -s" | getline os
  close("uname -s")
  home = ENVIRON["HOME"]
  if (os == "Darwin") config = home == "" ? "" : home "/Library/Application Support"
  else if (substr(ENVIRON["XDG_CONFIG_HOME"], 1, 1) == "/") config = ENVIRON["XDG_CONFIG_HOME"]
  else config = home == "" ? "" : home "/.config"
  return substr(config, 1, 1) == "/" ? clean(config "/Zorvane") : ""
}

function slurp(file,    line, text) {
  text = ""
  while ((getline line < file) > 0) text = text line "\n"
  close(file)
  return text
}

# Prints the member names of the help.json object whose last value is a
# non-empty string, as the relay finds help for them; nothing at all when
# the text is not one object of strings and nulls, as the relay then uses
# none of it. Names that a shell could not take as one word are left out.
function printCommands(text,    n, i, key, names, help) {
  if (!sub(/^[ \t\r\n]*\{[ \t\r\n]*/, "", text)) return
  n = 0
  if (!sub(/^\}/, "", text)) {
    for (;;) {
      if (!match(text, /^"([^"\\]|\\.)*"/)) return
      key = substr(text, 2, RLENGTH - 2)
      text = substr(text, RLENGTH + 1)
      if (!sub(/^[ \t\r\n]*:[ \t\r\n]*/, "", text)) return
      if (!(key in help)) names[++n] = key
      if (match(text, /^"([^"\\]|\\.)*"/)) {
        help[key] = RLENGTH > 2
        text = substr(text, RLENGTH + 1)
      } else if (sub(/^null/, "", text)) {
        help[key] = 0
      } else {
        return
      }
      if (!sub(/^[ \t\r\n]*,[ \t\r\n]*/, "", text)) break
    }
    if (!sub(/^[ \t\r\n]*\}/, "", text)) return
  }
  if (text !~ /^[ \t\r\n]*$/) return
  for (i = 1; i <= n; i++)
    if (help[names[i]] && names[i] != "" && names[i] !~ /[\\ \t\r\n]/) offer(names[i])
}

# Prints `word` unless it was printed already.
function offer(word) {
  if (!(word in offered)) print word
  offered[word] = 1
}

BEGIN {
  flags = "--json --version --no-launch --help -h --"
  current = ARGV[ARGC - 1]
  # The words that select the road: flags skipped, nothing after "--".
  positional = 0
  for (i = 2; i < ARGC - 1; i++) {
    if (ARGV[i] == "--") exit
    if (ARGV[i] ~ /^(--json|--version|--no-launch|--help|-h)$/) continue
    first = positional ? first : ARGV[i]
    positional++
  }
  if (substr(current, 1, 1) == "-") {
    n = split(flags, list, " ")
    for (i = 1; i <= n; i++) offer(list[i])
    exit
  }
  if (positional == 0) {
    offer("help")
    offer("summon")
  }
  if (positional == 0 || (positional == 1 && first == "help")) {
    folder = dataFolder()
    if (folder != "") printCommands(slurp(clean(folder "/cli") "/help.json"))
  }
  exit
}
