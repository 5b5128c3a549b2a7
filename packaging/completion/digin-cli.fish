# fish completion of digin-cli: verbs, options, processor names and switch modes.
set -l verbs list status update verify export import sync save-log switch restore backups history doctor
complete -c digin-cli -f
complete -c digin-cli -s h -l help -d 'The options and verbs'
complete -c digin-cli -l help-all -d 'The help of every verb'
complete -c digin-cli -l version -d "The program's version"
complete -c digin-cli -l simulate -a 'pelto rundamer' -d 'A simulated module inside digin-cli'
complete -c digin-cli -l device-socket -r -F -d 'Modules on this device socket'
complete -c digin-cli -l server -x -d 'The update server'
complete -c digin-cli -l ca-bundle -r -F -d 'PEM certificates to trust'
complete -c digin-cli -l trusted-key -r -F -d 'A minisign public key to trust'
complete -c digin-cli -l data-dir -x -a '(__fish_complete_directories)' -d 'The folder that holds Selvaron/'
complete -c digin-cli -l quick-waits -d 'The quick timing profile'
complete -c digin-cli -l serial -x -d 'The module with this serial number'
complete -c digin-cli -l force-local -d 'Use the local firmware database'
complete -c digin-cli -l delay -x -d 'Milliseconds between two commands'
complete -c digin-cli -l yes -d 'Answer yes to the questions'
complete -c digin-cli -l json -d 'One JSON object with the result'
complete -c digin-cli -s q -l quiet -d 'Only the errors on standard error'
complete -c digin-cli -s v -l verbose -d 'Also the log lines and diagnostics'
complete -c digin-cli -l wait -x -d 'Milliseconds a module has to show itself'

complete -c digin-cli -n "not __fish_seen_subcommand_from $verbs" -a list -d 'The attached modules'
complete -c digin-cli -n "not __fish_seen_subcommand_from $verbs" -a status -d 'Module and database versions'
complete -c digin-cli -n "not __fish_seen_subcommand_from $verbs" -a update -d 'The update run'
complete -c digin-cli -n "not __fish_seen_subcommand_from $verbs" -a verify -d 'Compare the memories with the images'
complete -c digin-cli -n "not __fish_seen_subcommand_from $verbs" -a export -d 'Read a processor image back'
complete -c digin-cli -n "not __fish_seen_subcommand_from $verbs" -a import -d 'Copy a firmware file into the database'
complete -c digin-cli -n "not __fish_seen_subcommand_from $verbs" -a sync -d "Copy the update server's database"
complete -c digin-cli -n "not __fish_seen_subcommand_from $verbs" -a save-log -d 'Copy the operation log'
complete -c digin-cli -n "not __fish_seen_subcommand_from $verbs" -a switch -d 'Restart into bootloader or application'
complete -c digin-cli -n "not __fish_seen_subcommand_from $verbs" -a restore -d 'Program a backup back'
complete -c digin-cli -n "not __fish_seen_subcommand_from $verbs" -a backups -d 'List the backups'
complete -c digin-cli -n "not __fish_seen_subcommand_from $verbs" -a history -d 'The update history'
complete -c digin-cli -n "not __fish_seen_subcommand_from $verbs" -a doctor -d 'Check what stands in the way'

complete -c digin-cli -n '__fish_seen_subcommand_from update' -l only -x -a 'controller dsp xmos pwmdac-controller pwmdac-dsp' -d 'Choose the processors by hand'
complete -c digin-cli -n '__fish_seen_subcommand_from update' -l all -d 'Every attached module at once'
complete -c digin-cli -n '__fish_seen_subcommand_from update' -l no-backup -d 'No backup before the first erase'
complete -c digin-cli -n '__fish_seen_subcommand_from update' -l dry-run -d 'Say what the update would do, touching nothing'
complete -c digin-cli -n '__fish_seen_subcommand_from update' -l keep-backups -x -d 'Backups kept per module'
complete -c digin-cli -n '__fish_seen_subcommand_from verify' -l pwmdac -d 'Also the PWM DAC board'
complete -c digin-cli -n '__fish_seen_subcommand_from backups' -l all -d 'Also the partial folders of killed backups'
complete -c digin-cli -n '__fish_seen_subcommand_from export; and not __fish_seen_subcommand_from controller dsp xmos' -a 'controller dsp xmos'
complete -c digin-cli -n '__fish_seen_subcommand_from export; and __fish_seen_subcommand_from controller dsp xmos' -F
complete -c digin-cli -n '__fish_seen_subcommand_from import save-log' -F
complete -c digin-cli -n '__fish_seen_subcommand_from switch' -a 'bootloader application'
complete -c digin-cli -n '__fish_seen_subcommand_from restore' -a '(__fish_complete_directories)'
