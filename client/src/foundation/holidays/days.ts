// The built-in list of observance days: festivals, awareness days, shopping days and light-hearted
// days a brand can post for. Used by the holiday calendar and by the content calendar (which asks
// before moving a post off its day). Movable days carry their dates per year.

export type DayCategory = "Major" | "Festival" | "Shopping" | "Food" | "Health" | "Tech" | "Environment" | "Awareness" | "Fun";

export interface ObservanceDay {
  name: string;
  emoji: string;
  cat: DayCategory;
  tags: string[];
  idea: string;
  detail: string;
  /** Fixed date. */
  m?: number;
  d?: number;
  /** Date changes every year; `y` maps a year to its month and day. */
  movable?: boolean;
  y?: Record<number, { m: number; d: number }>;
}

export const CATEGORY_LABELS: Record<DayCategory, string> = {
  Major: "Major days",
  Festival: "Festivals & culture",
  Shopping: "Shopping & retail",
  Food: "Food & drink",
  Health: "Health & wellness",
  Tech: "Tech & business",
  Environment: "Environment",
  Awareness: "Awareness & causes",
  Fun: "Fun & quirky",
};

type Fixed = [m: number, d: number, name: string, emoji: string, cat: DayCategory, tags: string[], idea: string, detail: string];
type Movable = [dates: [number, number, number, number, number, number], name: string, emoji: string, cat: DayCategory, tags: string[], idea: string, detail: string];

const FIXED: Fixed[] = [
  [1, 1, "New Year's Day", "🎆", "Major", ["NewYear", "NewBeginnings"], "Kick off the year — share what your brand is building and thank your community.", "People are setting goals and looking ahead. A warm thank-you plus one concrete promise for the year lands well. Keep it short and hopeful."],
  [1, 14, "Makar Sankranti / Pongal", "🪁", "Festival", ["MakarSankranti", "Pongal", "HarvestFestival"], "Celebrate the harvest season with a nod to gratitude and fresh starts.", "A harvest festival marked with kites, sweets and family meals across India. Bright colours and gratitude themes fit naturally. Greet both names so no region feels left out."],
  [1, 15, "National Hat Day", "🎩", "Fun", ["NationalHatDay", "HatDay"], "Show your team (or product) wearing its best hat.", "A light-hearted day that rewards playful photos. Team pictures or a product in a tiny hat get easy smiles. Invite followers to share theirs."],
  [1, 26, "Republic Day (India)", "🇮🇳", "Major", ["RepublicDay", "India"], "Honour the day the constitution came into force with a respectful greeting.", "A national day of pride and parades. Keep the tone respectful and avoid heavy selling. Tricolour accents work; misusing the flag does not."],
  [1, 28, "Data Privacy Day", "🔐", "Tech", ["DataPrivacyDay", "PrivacyAware"], "Share one simple way you protect your customers' data.", "An awareness day about protecting personal information. A practical tip or a plain-language note on how you handle data builds trust. Avoid fear-based messaging."],
  [2, 4, "World Cancer Day", "🎗️", "Awareness", ["WorldCancerDay", "CloseTheCareGap"], "Support awareness with a message of solidarity or a charity you back.", "A global day to raise awareness of cancer prevention and care. Compassion over promotion: point to trusted resources. Never tie it to a sale."],
  [2, 9, "Safer Internet Day", "🛡️", "Tech", ["SaferInternetDay", "OnlineSafety"], "Post a quick online-safety tip your audience can use today.", "Promotes safe and positive use of technology, especially for young people. Short, actionable tips perform best. Link to a fuller guide if you have one."],
  [2, 14, "Valentine's Day", "❤️", "Major", ["ValentinesDay", "Love"], "Celebrate love — for partners, friends or your loyal customers.", "One of the busiest days for gifting and romance content. Customer-love angles suit brands that aren't about romance. Gift guides and limited offers do well the week before."],
  [2, 15, "Maha Shivratri", "🔱", "Festival", ["MahaShivratri", "HarHarMahadev"], "Share a calm, respectful greeting for the night of devotion.", "A major Hindu festival honouring Lord Shiva, observed with fasting and night-long prayer. Keep visuals serene and greetings sincere. Check the date locally — it shifts with the lunar calendar."],
  [2, 17, "Random Acts of Kindness Day", "🤝", "Fun", ["RandomActsOfKindnessDay", "BeKind"], "Do something kind for a customer or neighbour and share the story.", "A feel-good day that rewards real stories over slogans. Spotlight a kind act by your team or community. Invite followers to tag someone who made their day."],
  [3, 8, "International Women's Day", "♀️", "Major", ["IWD", "InternationalWomensDay"], "Celebrate the women who build your brand, by name.", "A day to celebrate women's achievements and push for equality. Specific stories beat generic slogans. Make sure your actions match your words."],
  [3, 14, "Pi Day", "🥧", "Fun", ["PiDay", "3point14"], "Serve a slice of pie — or a 3.14% discount — with a nerdy wink.", "A playful day for maths fans (3/14). Puns, pies and number jokes are welcome. Works for food, education and tech brands alike."],
  [3, 17, "St. Patrick's Day", "☘️", "Major", ["StPatricksDay", "Shamrock"], "Go green for the day with a shamrock-themed post.", "Celebrates Irish culture worldwide with green everything. Keep the fun inclusive and skip tired stereotypes. Green product shots or team photos fit well."],
  [3, 20, "International Day of Happiness", "😊", "Health", ["InternationalDayOfHappiness", "Happiness"], "Ask your audience what made them smile this week.", "A UN day recognising happiness as a fundamental goal. Uplifting prompts invite replies. Share a small thing your team is grateful for."],
  [3, 22, "World Water Day", "💧", "Environment", ["WorldWaterDay", "SaveWater"], "Share one way you save water, or a cause that brings clean water to people.", "Highlights the importance of fresh water and access to it. Practical saving tips or a supported project work best. Avoid greenwashing claims you can't back up."],
  [4, 1, "April Fools' Day", "🃏", "Fun", ["AprilFools", "AprilFoolsDay"], "Announce a harmless, obviously silly 'product' for a laugh.", "A day for pranks and playful announcements. Keep jokes gentle and clearly fake. Reveal the joke the same day so nobody feels misled."],
  [4, 7, "World Health Day", "🩺", "Health", ["WorldHealthDay", "HealthForAll"], "Share one small habit that supports everyday health.", "Marks the founding of the World Health Organization with a yearly theme. Simple, evidence-based tips suit most brands. Leave medical claims to professionals."],
  [4, 14, "Baisakhi / Vaisakhi", "🌾", "Festival", ["Baisakhi", "Vaisakhi", "HarvestFestival"], "Greet the harvest new year with bright, joyful colours.", "A spring harvest festival, especially important in Punjab and to the Sikh community. Dance, fields and festive colours set the mood. Use both spellings in the greeting."],
  [4, 22, "Earth Day", "🌍", "Environment", ["EarthDay", "ActOnClimate"], "Share one real change your brand made to tread lighter on the planet.", "The world's largest environmental awareness day. Concrete actions and numbers earn trust; vague green claims lose it. A behind-the-scenes photo helps."],
  [4, 23, "World Book Day", "📚", "Awareness", ["WorldBookDay", "Reading"], "Ask your team for their favourite book and share the list.", "Celebrates reading, books and authors. Staff recommendations feel personal and spark replies. Bookshops and education brands can run reading challenges."],
  [5, 1, "International Workers' Day", "🛠️", "Major", ["MayDay", "WorkersDay"], "Thank the people who make your work possible.", "Honours workers and the labour movement; a public holiday in many countries. Gratitude to your team and partners fits. Keep it sincere, not salesy."],
  [5, 4, "Star Wars Day", "🌌", "Fun", ["MayThe4thBeWithYou", "StarWarsDay"], "May the Fourth be with you — a galactic pun on your product.", "A fan holiday built on a pun. Lightsaber-style edits and quotes get shared widely. Mind trademarks: nod to the day rather than copying artwork."],
  [5, 21, "International Tea Day", "🍵", "Food", ["InternationalTeaDay", "TeaTime"], "Share how your team takes its tea.", "Celebrates tea's culture and the workers who grow it. Cosy photos and brewing tips perform well. Cafés can feature a special blend."],
  [6, 1, "Pride Month begins", "🏳️‍🌈", "Awareness", ["PrideMonth", "Pride"], "Show year-round support, not just a rainbow logo.", "Pride Month celebrates LGBTQ+ communities. Audiences notice whether support is real: point to concrete actions or partners. Listen more than you broadcast."],
  [6, 5, "World Environment Day", "🌱", "Environment", ["WorldEnvironmentDay", "OnlyOneEarth"], "Share a sustainability step you took this year.", "The UN's main day for environmental action, with a yearly theme. Progress updates and honest goals resonate. Invite your community to share their own steps."],
  [6, 21, "International Yoga Day", "🧘", "Health", ["InternationalYogaDay", "YogaDay"], "Post a simple stretch your audience can do at their desk.", "Celebrates yoga's benefits for body and mind. Short how-to videos and calm imagery fit. Wellness brands can host a live session."],
  [6, 30, "Social Media Day", "📱", "Tech", ["SocialMediaDay", "SMDay"], "Thank your followers and share your favourite post of the year.", "A day celebrating social media's impact on communication. A thank-you or behind-the-scenes of your content process fits naturally."],
  [7, 7, "World Chocolate Day", "🍫", "Food", ["WorldChocolateDay", "Chocolate"], "Share a sweet treat — or a chocolate-brown product shot.", "A feel-good day for chocolate lovers. Indulgent close-ups and giveaways do well. Non-food brands can play on the colour or the treat-yourself angle."],
  [7, 17, "World Emoji Day", "😀", "Fun", ["WorldEmojiDay", "Emoji"], "Describe your product in three emojis and ask followers to guess.", "Celebrates the little pictures we all use. Emoji puzzles and polls invite replies. Keep it short and visual."],
  [7, 30, "International Day of Friendship", "🫶", "Awareness", ["FriendshipDay", "Friends"], "Invite followers to tag the friend who always has their back.", "Promotes friendship across cultures. Tag-a-friend posts grow reach naturally. Share a story of friendship within your team or community."],
  [8, 8, "International Cat Day", "🐱", "Fun", ["InternationalCatDay", "CatsOfInstagram"], "Share the office cat (or your team's) and ask for theirs.", "Cat content is reliably loved. Team pets, playful captions and a photo prompt drive replies. Pet brands can feature adoption partners."],
  [8, 15, "Independence Day (India)", "🇮🇳", "Major", ["IndependenceDay", "India"], "Greet the nation with gratitude and pride.", "India's national day marking independence in 1947. Respectful greetings and tricolour accents fit. Avoid heavy discount messaging on the day itself."],
  [8, 26, "International Dog Day", "🐶", "Fun", ["InternationalDogDay", "DogsOfInstagram"], "Show off the team's dogs and invite followers to share theirs.", "A day to celebrate dogs and encourage adoption. Team dog photos and adoption shout-outs perform well."],
  [9, 21, "International Day of Peace", "🕊️", "Awareness", ["PeaceDay", "InternationalDayOfPeace"], "Share a simple message of peace and kindness.", "A UN day devoted to strengthening peace. Calm visuals and a thoughtful line suit the day. Skip promotions."],
  [9, 29, "International Coffee Day", "☕", "Food", ["InternationalCoffeeDay", "CoffeeLovers"], "Share how your team fuels up — and offer a coffee-break treat.", "Celebrates coffee and the farmers who grow it. Cafés can run an offer; other brands can share their coffee rituals. Fair-trade angles resonate."],
  [10, 2, "Gandhi Jayanti", "🕊️", "Major", ["GandhiJayanti", "MahatmaGandhi"], "Share a quote on truth and non-violence with a respectful greeting.", "Marks Mahatma Gandhi's birthday, a national holiday in India and the International Day of Non-Violence. Respectful, reflective posts only."],
  [10, 4, "World Animal Day", "🐾", "Awareness", ["WorldAnimalDay", "AnimalWelfare"], "Support an animal welfare cause your team cares about.", "A global day for animal rights and welfare. Feature a shelter partner or your team's pets. Encourage adoption over shopping."],
  [10, 10, "World Mental Health Day", "💚", "Health", ["WorldMentalHealthDay", "MentalHealthMatters"], "Share how your team protects its mental health, and where to find help.", "Raises awareness of mental health and fights stigma. Compassionate, resource-led posts are best. Never make light of it or tie it to a sale."],
  [10, 31, "Halloween", "🎃", "Major", ["Halloween", "Spooky"], "Dress your product up for Halloween and share the spooky look.", "A fun, costume-heavy day with huge engagement. Playful themes, costumes and treats work well. Keep scares friendly for family audiences."],
  [11, 13, "World Kindness Day", "💛", "Fun", ["WorldKindnessDay", "Kindness"], "Celebrate a customer or teammate who went the extra mile.", "Promotes kindness around the world. Real stories and thank-you shout-outs shine. Invite followers to share an act of kindness."],
  [12, 3, "Day of Persons with Disabilities", "♿", "Awareness", ["IDPD", "Accessibility"], "Share one accessibility improvement you made this year.", "The UN's International Day of Persons with Disabilities promotes inclusion. Concrete accessibility steps speak louder than slogans. Add alt text to every image."],
  [12, 10, "Human Rights Day", "⚖️", "Awareness", ["HumanRightsDay", "StandUp4HumanRights"], "Share a message of dignity and equal rights for all.", "Marks the adoption of the Universal Declaration of Human Rights. Thoughtful, values-led posts fit. Keep promotions away from it."],
  [12, 25, "Christmas Day", "🎄", "Major", ["Christmas", "MerryChristmas"], "Send warm wishes and thank your community for the year.", "One of the biggest holidays worldwide. Warm greetings, team photos and gratitude work well. Publish early — people are offline with family later in the day."],
  [12, 31, "New Year's Eve", "🥂", "Major", ["NewYearsEve", "NYE"], "Look back on your year's highlights and thank everyone who was part of it.", "A day for reflection and celebration. Year-in-review carousels and thank-you notes perform well. Tease what's coming next year."],
];

const MOVABLE: Movable[] = [
  [[2, 17, 2, 6, 1, 26], "Chinese New Year", "🧧", "Festival", ["ChineseNewYear", "LunarNewYear"], "Wish your audience luck and prosperity for the new lunar year.", "The start of the lunar year, celebrated with family, red envelopes and fireworks. Red and gold visuals fit. Name the zodiac animal of the year correctly."],
  [[3, 4, 3, 22, 3, 11], "Holi", "🎨", "Festival", ["Holi", "FestivalOfColours"], "Splash your feed with colour and a cheerful Holi greeting.", "The festival of colours welcomes spring with powder, water and sweets. Bright, joyful visuals are a must. Keep safety and eco-friendly colours in mind."],
  [[3, 20, 3, 10, 2, 27], "Eid al-Fitr", "🌙", "Festival", ["EidMubarak", "EidAlFitr"], "Share warm Eid Mubarak wishes to close the month of Ramadan.", "Marks the end of Ramadan with prayer, feasts and charity. Warm, respectful greetings fit. The date depends on the moon sighting — confirm locally."],
  [[4, 5, 3, 28, 4, 16], "Easter", "🐣", "Festival", ["Easter", "HappyEaster"], "Wish followers a happy Easter with a spring-themed post.", "A Christian festival that is also a spring celebration for many. Eggs, flowers and pastel tones fit. Easter egg hunts make playful campaigns."],
  [[5, 10, 5, 9, 5, 14], "Mother's Day", "💐", "Major", ["MothersDay", "ThankYouMom"], "Celebrate the mothers and mother figures in your community.", "A major gifting day in many countries (dates differ by country). Gift guides and heartfelt stories do well. Offer an opt-out for people who find the day hard."],
  [[5, 27, 5, 17, 5, 5], "Eid al-Adha (Bakrid)", "🐑", "Festival", ["EidAlAdha", "EidMubarak"], "Share warm Eid al-Adha greetings with your community.", "The festival of sacrifice, marked with prayer, sharing and family feasts. Respectful greetings and themes of generosity fit. Confirm the date locally."],
  [[6, 21, 6, 20, 6, 18], "Father's Day", "👔", "Major", ["FathersDay", "ThankYouDad"], "Celebrate the dads and father figures who shaped your team.", "A big gifting day in many countries (dates differ by country). Gift guides and team stories perform well. Keep it inclusive of all kinds of families."],
  [[8, 28, 8, 17, 9, 4], "Raksha Bandhan", "🪢", "Festival", ["RakshaBandhan", "Rakhi"], "Celebrate the bond between siblings with a heartfelt greeting.", "Celebrates siblings with the tying of a rakhi. Gift ideas and sibling stories resonate. A tag-your-sibling prompt works well."],
  [[9, 4, 8, 25, 9, 13], "Janmashtami", "🪈", "Festival", ["Janmashtami", "Krishna"], "Share a festive greeting for Lord Krishna's birthday.", "Celebrates the birth of Lord Krishna with fasting, songs and midnight celebrations. Festive, respectful visuals fit. Confirm the date locally."],
  [[9, 14, 9, 4, 8, 23], "Ganesh Chaturthi", "🐘", "Festival", ["GaneshChaturthi", "GanpatiBappaMorya"], "Wish followers wisdom and new beginnings with Lord Ganesha's blessings.", "A ten-day festival honouring Lord Ganesha, the remover of obstacles. New-beginning themes suit launches. Eco-friendly idols are a welcome message."],
  [[10, 20, 10, 9, 9, 28], "Dussehra / Vijayadashami", "🏹", "Festival", ["Dussehra", "Vijayadashami"], "Celebrate the victory of good over evil with a festive greeting.", "Marks the victory of good over evil and the end of Navratri. Triumph and fresh-start themes fit. Greet with both names."],
  [[11, 8, 10, 29, 11, 17], "Diwali", "🪔", "Festival", ["Diwali", "FestivalOfLights"], "Light up your feed with a warm Diwali greeting and festive offer.", "The festival of lights, one of the biggest shopping and gifting seasons in India. Lamps, sweets and warm light set the scene. Start festive campaigns a week or two ahead."],
  [[11, 24, 11, 14, 11, 2], "Guru Nanak Jayanti", "🙏", "Festival", ["GuruNanakJayanti", "Gurpurab"], "Share a respectful greeting and a teaching of Guru Nanak.", "Celebrates the birth of Guru Nanak, founder of Sikhism. Themes of equality, service and humility fit. Keep it respectful and free of promotions."],
  [[11, 26, 11, 25, 11, 23], "Thanksgiving (US)", "🦃", "Major", ["Thanksgiving", "Grateful"], "Thank your customers — name what you're grateful for this year.", "A US holiday centred on gratitude and family meals. Thank-you posts and customer shout-outs fit. It kicks off the holiday shopping weekend."],
  [[11, 27, 11, 26, 11, 24], "Black Friday", "🛍️", "Shopping", ["BlackFriday", "Deals"], "Announce your best offer of the year, clearly and early.", "The biggest shopping day of the year in many markets. Clear offers, countdowns and early announcements win. Make terms and end times plain."],
  [[11, 30, 11, 29, 11, 27], "Cyber Monday", "💻", "Shopping", ["CyberMonday", "OnlineDeals"], "Extend the weekend with an online-only deal.", "An online shopping day after Black Friday. Digital-only offers, free shipping and last-chance reminders perform well."],
];

export const OBSERVANCE_DAYS: ObservanceDay[] = [
  ...FIXED.map(([m, d, name, emoji, cat, tags, idea, detail]) => ({ m, d, name, emoji, cat, tags, idea, detail })),
  ...MOVABLE.map(([dates, name, emoji, cat, tags, idea, detail]) => ({
    movable: true,
    y: { 2026: { m: dates[0], d: dates[1] }, 2027: { m: dates[2], d: dates[3] }, 2028: { m: dates[4], d: dates[5] } },
    name,
    emoji,
    cat,
    tags,
    idea,
    detail,
  })),
];
