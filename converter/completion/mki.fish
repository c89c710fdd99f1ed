# fish completion for mki: its commands, their options and option values,
# and the files each command takes.

set -l commands info decode encode help
complete -c mki -f
complete -c mki -n "not __fish_seen_subcommand_from $commands" -a info -d "show what MAKI v1 pictures' headers say"
complete -c mki -n "not __fish_seen_subcommand_from $commands" -a decode -d 'decode MAKI v1 pictures to PNG or BMP'
complete -c mki -n "not __fish_seen_subcommand_from $commands" -a encode -d 'write a picture as MAKI v1'
complete -c mki -n "not __fish_seen_subcommand_from $commands" -a help -d 'show the help'
complete -c mki -n "not __fish_seen_subcommand_from $commands" -s V -l version -d 'show the versions'
complete -c mki -s h -l help -d 'show the help'

# The files a command takes, by their suffixes in any letter case, and folders.
function __mki_files
    set -l token (commandline -ct)
    for name in $token*
        if test -d $name
            echo $name/
        else if string match -qir "\.($argv[1])\$" -- $name
            echo $name
        end
    end
end

complete -c mki -n '__fish_seen_subcommand_from info' -l json -d 'one JSON object a file'
complete -c mki -n '__fish_seen_subcommand_from info decode' -a '(__mki_files mki)'

complete -c mki -n '__fish_seen_subcommand_from decode' -s o -l output -x -a '(__mki_files "png|bmp")' -d 'the output of a single file'
complete -c mki -n '__fish_seen_subcommand_from decode' -s d -l directory -x -a '(__fish_complete_directories)' -d 'the folder for the outputs'
complete -c mki -n '__fish_seen_subcommand_from decode' -s r -l recursive -d 'every *.mki file under each folder'
complete -c mki -n '__fish_seen_subcommand_from decode' -s t -l format -x -a 'png bmp' -d 'the output format'
complete -c mki -n '__fish_seen_subcommand_from decode' -s s -l size -x -d 'fit within N x N pixels'
complete -c mki -n '__fish_seen_subcommand_from decode' -s l -l level -x -d 'PNG compression, 0 to 12'
complete -c mki -n '__fish_seen_subcommand_from decode' -s f -l force -d 'replace existing outputs'
complete -c mki -n '__fish_seen_subcommand_from decode' -s n -l no-clobber -d 'keep existing outputs'
complete -c mki -n '__fish_seen_subcommand_from decode' -s u -l update -d 'replace only outputs older than their input'
complete -c mki -n '__fish_seen_subcommand_from decode' -s j -l jobs -x -d 'files decoded at once'
complete -c mki -n '__fish_seen_subcommand_from decode' -s q -l quiet -d 'report nothing but errors'

complete -c mki -n '__fish_seen_subcommand_from encode' -a '(__mki_files "png|jpe?g|gif|bmp|webp|tiff?")'
complete -c mki -n '__fish_seen_subcommand_from encode' -s o -l output -x -a '(__mki_files mki)' -d 'where to write'
complete -c mki -n '__fish_seen_subcommand_from encode' -l fit -d 'scale to fit within 640 x 400'
complete -c mki -n '__fish_seen_subcommand_from encode' -l fill -d 'scale to cover 640 x 400'
complete -c mki -n '__fish_seen_subcommand_from encode' -l variant -x -a 'A B' -d 'the variant'
complete -c mki -n '__fish_seen_subcommand_from encode' -l text -x -d 'the header text'
complete -c mki -n '__fish_seen_subcommand_from encode' -l double-width -d 'mark the pixels twice as wide as high'
complete -c mki -n '__fish_seen_subcommand_from encode' -l quantize -d 'reduce to 16 colours'
complete -c mki -n '__fish_seen_subcommand_from encode' -l no-dither -d 'with --quantize: no dithering'
complete -c mki -n '__fish_seen_subcommand_from encode' -s f -l force -d 'replace an existing output'
complete -c mki -n '__fish_seen_subcommand_from encode' -s n -l no-clobber -d 'keep an existing output'
