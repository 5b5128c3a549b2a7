# bash completion of digin-cli: verbs, options, processor names and switch modes.
_digin_cli() {
  local cur prev verb word i
  COMPREPLY=()
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD - 1]}
  local verbs="list status update verify export import sync save-log switch restore backups history doctor"
  local global="--help --help-all --version --simulate --device-socket --server --ca-bundle
    --trusted-key --data-dir --quick-waits --serial --force-local --delay --yes --json -q --quiet -v --verbose --wait"
  local processors="controller dsp xmos pwmdac-controller pwmdac-dsp"
  # After "--" the words are the simulated module's (digin-sim's options).
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    [[ $word == -- ]] && return 0
    [[ -z $verb && " $verbs " == *" $word "* ]] && verb=$word
  done
  case $prev in
    --device-socket | --ca-bundle | --trusted-key)
      COMPREPLY=($(compgen -f -- "$cur"))
      return 0
      ;;
    --data-dir)
      COMPREPLY=($(compgen -d -- "$cur"))
      return 0
      ;;
    --server | --serial | --delay | --wait | --keep-backups) return 0 ;;
    --only)
      # A comma-separated list: complete the name after the last comma.
      local done=${cur%"${cur##*,}"}
      COMPREPLY=($(compgen -P "$done" -W "$processors" -- "${cur##*,}"))
      return 0
      ;;
  esac
  if [[ $cur == --simulate=* ]]; then
    COMPREPLY=($(compgen -W "--simulate=pelto --simulate=rundamer" -- "$cur"))
    return 0
  fi
  local options=$global
  case $verb in
    update) options+=" --only --all --dry-run --no-backup --keep-backups" ;;
    verify) options+=" --pwmdac" ;;
    backups) options+=" --all" ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
    return 0
  fi
  case $verb in
    "") COMPREPLY=($(compgen -W "$verbs" -- "$cur")) ;;
    export)
      if [[ " controller dsp xmos " == *" $prev "* ]]; then
        COMPREPLY=($(compgen -f -- "$cur"))
      else
        COMPREPLY=($(compgen -W "controller dsp xmos" -- "$cur"))
      fi
      ;;
    switch) [[ $prev == switch ]] && COMPREPLY=($(compgen -W "bootloader application" -- "$cur")) ;;
    import | save-log) COMPREPLY=($(compgen -f -- "$cur")) ;;
    restore) COMPREPLY=($(compgen -d -- "$cur")) ;;
  esac
  return 0
}
complete -o filenames -F _digin_cli digin-cli
