# fish completion for tessera-cli: sub-commands, their options, and XML documents.
set -l commands embed extract list help

complete -c tessera-cli -f
# -q, -v and --jobs may stand before or after the command's name.
complete -c tessera-cli -s q -l quiet -d 'Print only errors and what failed'
complete -c tessera-cli -s v -l verbose -d 'Print a line for each file, with its size'
complete -c tessera-cli -s j -l jobs -x -d 'Handle up to N documents at once (0: one per processor)'
complete -c tessera-cli -l progress -d 'Show the progress line from the start of each run'
complete -c tessera-cli -l no-progress -d 'Never show the progress line'
complete -c tessera-cli -s h -l help -d 'Show the usage'
complete -c tessera-cli -n "not __fish_seen_subcommand_from $commands" -l version -d 'Show the version and the licence'

complete -c tessera-cli -n "not __fish_seen_subcommand_from $commands" -a embed -d 'Store the pictures that the documents name'
complete -c tessera-cli -n "not __fish_seen_subcommand_from $commands" -a extract -d 'Write the stored pictures out as files'
complete -c tessera-cli -n "not __fish_seen_subcommand_from $commands" -a list -d 'Show names, sizes and states, changing nothing'
complete -c tessera-cli -n "not __fish_seen_subcommand_from $commands" -a help -d 'Show the usage of the program or of a command'

complete -c tessera-cli -n '__fish_seen_subcommand_from embed' -s n -l dry-run -d 'Tell what would change, changing nothing'
complete -c tessera-cli -n '__fish_seen_subcommand_from embed' -l output -r -F -d 'Save the document to this file (-: standard output)'
complete -c tessera-cli -n '__fish_seen_subcommand_from extract' -l keep-existing -d 'Leave files that exist already as they are'
complete -c tessera-cli -n '__fish_seen_subcommand_from extract' -s o -l output-dir -x -a '(__fish_complete_directories)' -d 'Write the pictures beneath this folder'
complete -c tessera-cli -n '__fish_seen_subcommand_from extract' -s p -l parents -d 'Create missing folders beneath the target folder'
complete -c tessera-cli -n '__fish_seen_subcommand_from extract' -s n -l dry-run -d 'Tell what would be written, changing nothing'
complete -c tessera-cli -n '__fish_seen_subcommand_from list' -l json -d 'Print one JSON document'
complete -c tessera-cli -n '__fish_seen_subcommand_from embed extract list' -l only -x -d 'Take only the pictures whose names match GLOB'
complete -c tessera-cli -n '__fish_seen_subcommand_from embed extract list' -l exclude -x -d 'Pass over the pictures whose names match GLOB'
complete -c tessera-cli -n '__fish_seen_subcommand_from embed extract list' -l any-namespace -d 'Also take picture elements in a namespace'
complete -c tessera-cli -n '__fish_seen_subcommand_from help' -a 'embed extract list' -d 'Command'
# Documents: fish's suffix completion offers the XML files first.
complete -c tessera-cli -n '__fish_seen_subcommand_from embed extract list' -k -a '(__fish_complete_suffix .xml)'
